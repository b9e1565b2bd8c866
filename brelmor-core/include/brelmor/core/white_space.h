// Trimming and blank tests by the Unicode White_Space property, over UTF-8.
// Texts that are not valid UTF-8 are never cut inside a sequence: only whole
// white-space characters are removed.
#pragma once

#include <string_view>

namespace brelmor {

// The text without white space at both ends (a view into `s`).
std::string_view trim_white_space(std::string_view s);

// True when the text is empty or holds only white space.
inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// ASCII-only case-insensitive equality (other bytes compared as they are).
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace brelmor
