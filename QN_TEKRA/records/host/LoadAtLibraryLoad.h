#pragma once
// The anchor of the library's load-time object (LoadAtLibraryLoad.cpp).
// Referring to it links the object into a program or library; only the
// shared library does: test programs build the sequence themselves.
namespace tekra {

const void* LibraryLoadSequence();

}  // namespace tekra
