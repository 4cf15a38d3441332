#pragma once

// The line breaks of a text whose lines are not all broken alike (CR LF
// beside LF, a lone CR). A text page gives every line break back as LF: the
// text it gives back gets each line's own break again from the text it was
// filled with, so that the lines the user left as they were keep their
// bytes.

#include <string>
#include <string_view>

// Whether every line break of a text is of one form: all CR LF, or all LF
// (also when it has none).
bool lineBreaksAlike(std::string_view text);

// The break most lines of a text end with ("\r\n", "\n" or "\r"); of two
// forms as frequent, the one met first; `none` when the text has no break.
std::string_view usualLineBreak(std::string_view text, std::string_view none);

// `typed` (its lines broken by LF) written with the line breaks of `read`,
// the text it was typed over (its lines broken by CR LF, LF or a lone CR).
// The lines of both are matched as a line diff matches them: a line of
// `typed` left as it was ends with the break it had in `read`, a changed
// line with the break of the line it took the place of, and a line added
// (or one that took the place of the last line of `read`, which has none)
// with `added`.
std::string withLineBreaksOf(std::string_view read, std::string_view typed, std::string_view added);
