/*
 * Throws the exception that carries a run-time error to main.
 */
#include "run/program_exit.h"

namespace kv {

void RunTimeError(int code, const std::string& what) { throw ProgramExit{code, what}; }

}  // namespace kv
