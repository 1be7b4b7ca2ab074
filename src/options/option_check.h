// The command line checked before anything is read or written: a word that
// is meant as an option but is not one (a near miss of an option's name, a
// number run into its option's name, a habit from other programs) would make
// a real payday of what was meant otherwise, so it ends the program with a
// usage line instead. Words that are plainly no option are left to the
// warnings; a parameter file's lines are never checked here.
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

// "A", "A or B", "A, B or C".
std::string Alternatives(const std::vector<std::string>& names);

// One line for standard error, "KEL-VORAN: ...", for each mistaken word of
// the command line; none when the command line may run.
std::vector<std::string> CommandLineMistakes(const std::vector<Text>& words);

}  // namespace kv
