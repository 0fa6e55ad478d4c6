// How many terminal columns a text takes, for tables that line up: East Asian wide and
// fullwidth characters take two, combining marks and format characters none, every other
// code point one (and so does each ill-formed part of bytes that are not UTF-8).
#pragma once

#include <cstddef>
#include <string_view>

namespace numora_sim {

// 0, 1 or 2 columns for one code point.
std::size_t CodePointWidth(char32_t c);
// The columns of a UTF-8 text; bytes that are not UTF-8 take one column per ill-formed part.
std::size_t DisplayWidth(std::string_view utf8);

}  // namespace numora_sim
