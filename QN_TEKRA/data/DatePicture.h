#pragma once
// Date pictures: the regional date formatting of this system.
//
// A picture is text in which these letter runs stand for parts of the date
// (English names), everything else being copied:
//   d dd        day without / with a leading zero
//   ddd dddd    weekday abbreviated ("Fri") / full ("Friday")
//   M MM        month number without / with a leading zero
//   MMM MMMM    month name abbreviated ("Jan") / full ("January")
//   y yy        year in the century without / with a leading zero
//   yyy(y...)   four-digit year
//   '...'       literal text ('' inside or outside a literal is one quote)
//   /           the date separator given by the caller
#include <string>
#include <string_view>

namespace tekra {

struct DateParts;

// Formats the date (`weekday` 0 Sunday to 6 Saturday) by `picture`.
std::string FormatDatePicture(std::string_view picture, const DateParts& date, unsigned weekday,
                              std::string_view separator);

// The picture text of resource id 1-116 used by the locale date styles; empty
// for any other id.
std::string_view DatePictureText(unsigned id);

}  // namespace tekra
