#pragma once
// The one mark of an exported function: plain C name, default visibility.
// Every other symbol of the shared libraries stays hidden.
#define TEKRA_EXPORT extern "C" __attribute__((visibility("default")))
