// The command line checked before anything is read or written: a word that
// is meant as an option but is not one (a near miss of an option's name, a
// number run into its option's name, a habit from other programs, a word of
// a "-" that names nothing) or an option's value that the run would read
// otherwise than meant (a number that is none, day names in DAY) would make
// a real payday of what was meant otherwise, so it ends the program with a
// usage line instead. Words of a "/" or none that are plainly no option are
// left to the warnings; a parameter file's lines are never checked here.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

namespace kv {

// The edit distance of a and b: insertions, deletions, substitutions and
// transpositions of two neighbours each count as one.
int EditDistance(const Text& a, const Text& b);

// The option names that `key` (upper case, without prefix) is a near miss
// of, the closest only: at most one edit from a name of up to three
// letters, at most two from a longer one, and never an edit of every
// character. Empty for an exact name and for a key near none.
std::vector<const char*> NearMisses(const Text& key);

// What a word that is no option may have meant: the options it is a near
// miss of, its option with the value run into the name (/GB:5000 for
// /GB5000 or /GB=5000), or this program's counterpart of another program's
// habit (/PREVIEW for -n); empty when there is nothing to suggest.
std::vector<std::string> OptionSuggestions(const Text& word);

// The DAY values that a DAY value holding day names was likely meant as:
// each the weekday digits in order, and R where it holds the word R. A
// word of letters is a day's name, its plural or its beginning, in any
// letter case ("Fri", "fr", "Fridays": 6); names and digits may be listed
// ("Mon,Fri": 26) or a range ("Mon-Fri": 23456). The beginning of two
// names gives both readings ("T": 3 or 5), up to three readings; empty
// when a word of letters names no day, or for more readings.
std::vector<std::string> DaySuggestions(const Text& value);

// The number that a numeric value which is none was likely meant as,
// written as the value reads it: O read as 0 and l or I as 1, the
// thousands separators (, . _ ') of groups of three digits dropped, blanks
// behind it dropped, "k" a thousand times and "M" a million times (after a
// whole number or a decimal fraction), "0x" for "$", a sign behind the "$"
// put before it. Empty where none of this makes a signed 32-bit number.
std::string NumberSuggestion(const Text& value);

// "A", "A or B", "A, B or C".
std::string Alternatives(const std::vector<std::string>& names);

// One line for standard error, "KEL-VORAN: ...", for each mistaken word of
// the command line; none when the command line may run.
std::vector<std::string> CommandLineMistakes(const std::vector<Text>& words);

}  // namespace kv
