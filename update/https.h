// HTTPS GET requests to the release feed over libcurl, which is looked for
// at run time (never linked): a system without it still runs the launcher
// and only reports the update check as failed. Also the same answer record
// read from a text file, for runs that must not reach the network.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace q9launcher::update {

struct Response {
    bool ok = false;     // an HTTP answer arrived (any status)
    int32_t status = 0;  // the HTTP status; 0 without an answer
    std::string body;    // the answer's body; empty on failure
    std::string error;   // why there is no answer ("timed out"); empty when ok
};

// The host of the release feed's interface (a build setting, paired with
// site_host() of update/release.h) and the address of the latest release.
std::string_view api_host();
std::string latest_release_url();

// The latest-release request's time-out and size cap.
constexpr int32_t kReleaseTimeoutMs = 8000;
constexpr uint64_t kReleaseCap = 0x100000;

// One GET of an https:// address (anything else fails with "not an https
// address" before libcurl is even loaded). Redirects are followed, at most 5
// and only to https://; the peer's certificate and name are checked against
// the system's trust store. `download` sends "Accept: application/octet-stream";
// otherwise the release feed's API headers go. A body larger than `cap`
// fails with "the answer is too large"; setting `*cancel` from another thread
// ends the request with "cancelled". An HTTP error status is an answer, not a
// failure. Safe to call from several threads at once; libcurl is loaded by
// the first call of the process ("libcurl.so.4", then "libcurl-gnutls.so.4")
// and a failure to load it is the error of every call.
Response https_get(std::string_view url, std::string_view user_agent, int32_t timeout_ms, uint64_t cap, bool download,
                   const std::atomic<bool>* cancel);

// While a BodyWatch lives, every chunk that https_get keeps of a download's
// body on the same thread is also shown to it as it arrives, so that the
// caller can work on the body (hash it) while the rest is still coming.
// `bytes()` counts what it was shown: equal to a returned body's size only
// when nothing else went through it. Watches nest (the inner one sees).
class BodyWatch {
public:
    explicit BodyWatch(std::function<void(const char* data, size_t size)> see);
    ~BodyWatch();
    BodyWatch(const BodyWatch&) = delete;
    BodyWatch& operator=(const BodyWatch&) = delete;

    uint64_t bytes() const { return bytes_; }
    void show(const char* data, size_t size) {
        see_(data, size);
        bytes_ += size;
    }

private:
    std::function<void(const char*, size_t)> see_;
    uint64_t bytes_ = 0;
    BodyWatch* outer_;
};

// https_get of the latest release: API headers, kReleaseTimeoutMs,
// kReleaseCap, not cancellable.
Response get_latest_release(std::string_view user_agent);

// An answer file's text: a plain text is a 200 answer with the whole text as
// its body; a text beginning "HTTP/" is a raw answer whose status follows the
// first space and whose body follows the first blank line. A status outside
// 100..599 fails with "a bad status line".
Response response_from_file_text(std::string_view text);

}  // namespace q9launcher::update
