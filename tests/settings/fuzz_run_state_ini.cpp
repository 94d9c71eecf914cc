// run_state.ini as any bytes: the state read lies in its ranges and survives
// being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    q9settings::RunState state = q9settings::run_state_from_ini(text);
    if (state.unclean < 0 || state.unclean > q9settings::kMaxUnclean) std::abort();
    if (!(q9settings::run_state_from_ini(q9settings::run_state_to_ini(state)) == state)) std::abort();
    q9settings::StartDecision next = q9settings::start_run(state, false);
    if (!(q9settings::run_state_from_ini(q9settings::run_state_to_ini(next.next)) == next.next)) std::abort();
    return 0;
}
