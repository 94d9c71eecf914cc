#include "process_support.h"

namespace q9test {

std::string capture(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
    Process p(argv, {}, folder);
    const std::optional<int> status = p.wait(std::chrono::seconds(20));
    return status == 0 ? p.out() : std::string();
}

}  // namespace q9test
