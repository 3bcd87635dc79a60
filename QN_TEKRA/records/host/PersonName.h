#pragma once
#ifndef TEKRA_RECORDS_HOST_INTERNAL
#error "internal to QN_TEKRA/records/host: include one of the room's public headers"
#endif
// The name forms of the people records (dentists, referring doctors). "The
// name" is "First M. Last", the initial only with a middle name.
//
// | mode | text                                                         |
// |------|--------------------------------------------------------------|
// | 0    | the name                                                     |
// | 1    | "Last, First" or "Last, First M."                            |
// | 2    | the title (when there is one), a blank and the name          |
// | 3    | the name, ", " and the degree (when there is one)            |
// | 4    | 2 and 3 together                                             |
// | else | empty                                                        |
#include "QN_TEKRA/data/String.h"
#include "QN_TEKRA/data/StringVar.h"

namespace tekra {

String PersonNameText(int mode, const StringVar& first, const StringVar& middle,
                      const StringVar& last, const StringVar& title, const StringVar& degree);

}  // namespace tekra
