// The Windows side of the diagnostics: standard error is never the systemd
// journal there, so its lines take no priority prefix.
#include "diagnostics/diagnostics.h"

namespace kv {

bool StandardErrorIsJournal() { return false; }

}  // namespace kv
