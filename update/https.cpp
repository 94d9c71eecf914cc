/*
 * Fetches one HTTPS address into memory through a libcurl that is loaded at run time, so the
 * program can start on systems without it. https_get sets up a handle, runs it on the calling
 * thread and blocks until it ends; meanwhile libcurl calls write_body for the data and, if the
 * caller can cancel, progress. Both callbacks share the Sink on https_get's stack, which holds the
 * size cap, the cancel flag and the notes that failure_text later reads. response_from_file_text
 * builds the same kind of Response from stored text, without any network.
 */
#include "update/https.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#ifndef Q9_RELEASE_API_HOST
#define Q9_RELEASE_API_HOST "api.github.com"
#endif

namespace q9launcher::update {

namespace {

// [libcurl] ---------------------------------------------------------------
// The few numbers of libcurl's interface this client uses (curl/curl.h).

using CurlHandle = void;
struct CurlSlist;
using CurlOffT = long long;

constexpr int kCurlGlobalAll = 3;

// libcurl encodes the argument's type in the option number: below 10000 a long, from 10000 a data
// pointer, from 20000 a function pointer. easy_setopt is variadic, so the compiler does not check
// that a call passes the matching type.
constexpr int kOptWriteData = 10001;
constexpr int kOptUrl = 10002;
constexpr int kOptErrorBuffer = 10010;
constexpr int kOptUserAgent = 10018;
constexpr int kOptHttpHeader = 10023;
constexpr int kOptXferInfoData = 10057;
constexpr int kOptProtocolsStr = 10318;
constexpr int kOptRedirProtocolsStr = 10319;
constexpr int kOptWriteFunction = 20011;
constexpr int kOptXferInfoFunction = 20219;
constexpr int kOptNoSignal = 99;
constexpr int kOptTimeoutMs = 155;
constexpr int kOptConnectTimeoutMs = 156;
constexpr int kOptNoProgress = 43;
constexpr int kOptFollowLocation = 52;
constexpr int kOptMaxRedirs = 68;
constexpr int kOptProtocols = 181;
constexpr int kOptRedirProtocols = 182;
constexpr int kOptSslVerifyPeer = 64;
constexpr int kOptSslVerifyHost = 81;
constexpr long kProtoHttps = 2;

constexpr int kOptBufferSize = 98;
constexpr long kBufferBytes = 512 * 1024;  // libcurl's largest receive buffer

// These numbers carry a type too: the response code is written through a long*, the content length
// through a pointer to a 64-bit integer. A variable of another size would be overrun or only
// partly filled.
constexpr int kInfoResponseCode = 0x200002;
constexpr int kInfoContentLength = 0x600000 + 15;  // CURLINFO_CONTENT_LENGTH_DOWNLOAD_T
constexpr size_t kErrorSize = 256;

constexpr int kCouldntResolveHost = 6;
constexpr int kCouldntConnect = 7;
constexpr int kWriteError = 23;
constexpr int kOperationTimedOut = 28;
constexpr int kSslConnectError = 35;
constexpr int kAbortedByCallback = 42;
constexpr int kPeerFailedVerification = 60;
constexpr int kSslCacertBadFile = 77;

using WriteFn = size_t (*)(char*, size_t, size_t, void*);
using XferInfoFn = int (*)(void*, CurlOffT, CurlOffT, CurlOffT, CurlOffT);

// The library and its functions, found once per process; read-only after.
struct Curl {
    int (*global_init)(long) = nullptr;
    CurlHandle* (*easy_init)() = nullptr;
    int (*easy_setopt)(CurlHandle*, int, ...) = nullptr;
    int (*easy_perform)(CurlHandle*) = nullptr;
    int (*easy_getinfo)(CurlHandle*, int, ...) = nullptr;
    void (*easy_cleanup)(CurlHandle*) = nullptr;
    const char* (*easy_strerror)(int) = nullptr;
    CurlSlist* (*slist_append)(CurlSlist*, const char*) = nullptr;
    void (*slist_free_all)(CurlSlist*) = nullptr;
    void* library = nullptr;  // null when loading failed
    std::string failure;      // why loading failed; empty when it worked
};

template <typename Fn>
bool find(void* library, const char* name, Fn& out) {
    // out is written even when the symbol is missing, so it then holds null.
    void* address = dlsym(library, name);
    out = reinterpret_cast<Fn>(address);
    return address != nullptr;
}

// Opens the system's libcurl by its bare name, so that only the system's
// library folders are searched: the OpenSSL build first, then the GnuTLS one.
void load(Curl& c) {
    void* library = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library) break;
    }
    if (!library) {
        c.failure = "no libcurl on this system";
        return;
    }
    // Never unloaded: a failed library stays open and simply counts as absent.
    if (!find(library, "curl_global_init", c.global_init) || !find(library, "curl_easy_init", c.easy_init) ||
        !find(library, "curl_easy_setopt", c.easy_setopt) || !find(library, "curl_easy_perform", c.easy_perform) ||
        !find(library, "curl_easy_getinfo", c.easy_getinfo) || !find(library, "curl_easy_cleanup", c.easy_cleanup) ||
        !find(library, "curl_easy_strerror", c.easy_strerror) || !find(library, "curl_slist_append", c.slist_append) ||
        !find(library, "curl_slist_free_all", c.slist_free_all)) {
        c.failure = "libcurl lacks a function the check needs";
        return;
    }
    if (c.global_init(kCurlGlobalAll) != 0) {
        c.failure = "libcurl did not start";
        return;
    }
    // Set last, after every function was found and global_init succeeded. https_get tests only
    // this pointer, so a non-null library means that the whole table can be called.
    c.library = library;
}

// Never destroyed: an update check let go at shut-down may still be inside
// a request while the process's static objects are torn down.
const Curl& curl() {
    // call_once lets several threads ask at the same time: one runs load, the others wait for it.
    // A failure is kept as well, so installing libcurl helps only after a restart.
    static Curl* const c = new Curl;
    static std::once_flag once;
    std::call_once(once, [] { load(*c); });
    return *c;
}

// [request] ---------------------------------------------------------------

thread_local BodyWatch* t_watch = nullptr;

// What the callbacks need during one request. https_get fills the first six fields by position, so
// their order matters; the two flags start false and are set by the callbacks. The pointers are
// borrowed and must stay valid until easy_perform returns.
struct Sink {
    std::string* body;
    uint64_t cap;
    const std::atomic<bool>* cancel;
    const Curl* curl = nullptr;
    CurlHandle* handle = nullptr;
    BodyWatch* watch = nullptr;
    bool too_large = false;
    bool sized = false;  // the body was reserved from the answer's length
};

// A large body gets its whole room at once from the stated length (never
// past the cap), instead of growing by doubling and copying.
void reserve_body(Sink& sink) {
    // Set before anything can fail, so the length is asked for once, on the first chunk, and an
    // answer without a stated length simply grows through append.
    sink.sized = true;
    CurlOffT length = -1;
    if (sink.curl->easy_getinfo(sink.handle, kInfoContentLength, &length) != 0) return;
    // A stated length above the cap reserves nothing; write_body still counts the real bytes and
    // refuses the answer when they pass the cap.
    if (length <= 0 || uint64_t(length) > sink.cap || uint64_t(length) <= sink.body->capacity()) return;
    sink.body->reserve(size_t(length));
    // Large pages, where the system allows them, spare most of the faults of
    // first touching a package-sized body (a hint only).
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, and the range is rounded inwards so that it covers only
    // pages lying wholly inside the buffer. With 4096-byte pages, data at 5000 and a capacity of
    // 20000, first is 8192 and last is 24576.
    const uintptr_t first = (uintptr_t(sink.body->data()) + page - 1) & ~(page - 1);
    const uintptr_t last = (uintptr_t(sink.body->data()) + sink.body->capacity()) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

size_t write_body(char* data, size_t size, size_t count, void* context) {
    Sink& sink = *static_cast<Sink*>(context);
    // Returning a count other than the one handed in makes libcurl end the transfer with
    // kWriteError. Each refusal here works that way, and too_large tells failure_text which kind
    // it was.
    if (sink.cancel && sink.cancel->load()) return 0;
    if (count && size > SIZE_MAX / count) {
        sink.too_large = true;
        return 0;
    }
    const size_t chunk = size * count;
    // Testing chunk against the cap first keeps cap - chunk from wrapping below zero. With a cap
    // of 10 and 6 bytes stored, a chunk of 4 passes (6 > 6 is false) and a chunk of 5 is refused
    // (6 > 5).
    if (chunk > sink.cap || sink.body->size() > sink.cap - chunk) {
        sink.too_large = true;
        return 0;
    }
    // No exception may pass through libcurl's C frames.
    try {
        if (!sink.sized) reserve_body(sink);
        sink.body->append(data, chunk);
        if (sink.watch) sink.watch->show(data, chunk);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported in the same words as passing the cap.
        sink.too_large = true;
        return 0;
    }
    return chunk;
}

// A non-zero return makes libcurl stop with kAbortedByCallback. It is called even while no data
// arrives, so a stalled request can be cancelled too. The flag is read without a null test because
// https_get installs this callback only when cancel is set.
int progress(void* context, CurlOffT, CurlOffT, CurlOffT, CurlOffT) {
    const Sink& sink = *static_cast<const Sink*>(context);
    return sink.cancel->load() ? 1 : 0;
}

std::string failure_text(int result, const Sink& sink, const char* buffer, const Curl& c) {
    // A cancelled request ends with kAbortedByCallback from progress or kWriteError from
    // write_body, whichever saw the flag first. Other codes keep their own text even if the flag
    // is set by then, as with a timeout that came first.
    if (sink.cancel && sink.cancel->load() && (result == kAbortedByCallback || result == kWriteError))
        return "cancelled";
    if (result == kWriteError && sink.too_large) return "the answer is too large";
    switch (result) {
        case kCouldntResolveHost: return "no connection (the name did not resolve)";
        case kCouldntConnect: return "no connection";
        case kOperationTimedOut: return "timed out";
        case kSslConnectError: return "the secure connection failed";
        case kPeerFailedVerification:
        case kSslCacertBadFile: return "the secure connection failed (certificate)";
        default: break;
    }
    // The buffer starts zeroed, so a non-empty one holds libcurl's own message for this request,
    // which says more than the general text for the code.
    if (buffer[0]) return buffer;
    const char* text = c.easy_strerror(result);
    return text ? text : "libcurl error " + std::to_string(result);
}

// Limits the request and its redirects to HTTPS: the numeric options, which
// newer libcurl builds may refuse, else their text forms. False when neither
// is accepted: such a request is never made.
bool https_only(const Curl& c, CurlHandle* h) {
    // Both options of a pair must be accepted; if either numeric one is refused, both limits are
    // set again in text form.
    const bool numeric =
        c.easy_setopt(h, kOptProtocols, kProtoHttps) == 0 && c.easy_setopt(h, kOptRedirProtocols, kProtoHttps) == 0;
    if (numeric) return true;
    return c.easy_setopt(h, kOptProtocolsStr, "https") == 0 && c.easy_setopt(h, kOptRedirProtocolsStr, "https") == 0;
}

}  // namespace

// Watches form a stack per thread: each one remembers the one before it and puts it back when
// destroyed. They must therefore be destroyed in reverse order, on the thread that made them.
// https_get picks up the innermost one, only for downloads and only from its own thread.
BodyWatch::BodyWatch(std::function<void(const char*, size_t)> see) : see_(std::move(see)), outer_(t_watch) {
    t_watch = this;
}

BodyWatch::~BodyWatch() { t_watch = outer_; }

std::string_view api_host() { return Q9_RELEASE_API_HOST; }

std::string latest_release_url() {
    return "https://" + std::string(api_host()) + "/repos/kelvor/vantor3-native/releases/latest";
}

Response https_get(std::string_view url, std::string_view user_agent, int32_t timeout_ms, uint64_t cap, bool download,
                   const std::atomic<bool>* cancel) {
    Response r;
    if (url.substr(0, 8) != "https://") {
        r.error = "not an https address";
        return r;
    }
    const Curl& c = curl();
    if (!c.library) {
        r.error = c.failure;
        return r;
    }
    CurlHandle* h = c.easy_init();
    if (!h) {
        r.error = "libcurl did not start";
        return r;
    }

    CurlSlist* headers = nullptr;
    if (download) {
        headers = c.slist_append(nullptr, "Accept: application/octet-stream");
    } else {
        headers = c.slist_append(nullptr, "Accept: application/vnd.github+json");
        if (headers) headers = c.slist_append(headers, "X-GitHub-Api-Version: 2022-11-28");
    }

    // A string_view need not end in a zero byte, which libcurl's C strings require, hence the
    // copies.
    const std::string url_text(url);
    const std::string agent(user_agent);
    char buffer[kErrorSize] = {};
    std::string body;
    // body, buffer and sink are locals that libcurl writes to through raw pointers, so they have
    // to outlive the handle, which is cleaned up further down in this function.
    Sink sink{&body, cap, cancel, &c, h, download ? t_watch : nullptr};
    c.easy_setopt(h, kOptUrl, url_text.c_str());
    c.easy_setopt(h, kOptUserAgent, agent.c_str());
    if (headers) c.easy_setopt(h, kOptHttpHeader, headers);
    c.easy_setopt(h, kOptWriteFunction, static_cast<WriteFn>(write_body));
    c.easy_setopt(h, kOptWriteData, static_cast<void*>(&sink));
    c.easy_setopt(h, kOptErrorBuffer, buffer);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // requests run on several threads. The L suffix matters here and below: libcurl reads a long
    // from the variadic arguments.
    c.easy_setopt(h, kOptNoSignal, 1L);
    c.easy_setopt(h, kOptBufferSize, kBufferBytes);
    c.easy_setopt(h, kOptTimeoutMs, static_cast<long>(timeout_ms));
    // Connecting gets at most 15 seconds of the total: a timeout of 60000 gives 15000, one of 5000
    // stays 5000.
    c.easy_setopt(h, kOptConnectTimeoutMs, static_cast<long>(std::min<int32_t>(timeout_ms, 15000)));
    if (cancel) {
        c.easy_setopt(h, kOptXferInfoFunction, static_cast<XferInfoFn>(progress));
        c.easy_setopt(h, kOptXferInfoData, static_cast<void*>(&sink));
        // libcurl leaves its progress callback uncalled by default; without this line the one set
        // above would never run.
        c.easy_setopt(h, kOptNoProgress, 0L);
    }
    c.easy_setopt(h, kOptFollowLocation, 1L);
    c.easy_setopt(h, kOptMaxRedirs, 5L);
    const bool limited = https_only(c, h);
    c.easy_setopt(h, kOptSslVerifyPeer, 1L);
    // The value 2 makes libcurl require that the certificate names the host being contacted; the
    // peer check above covers the certificate's chain.
    c.easy_setopt(h, kOptSslVerifyHost, 2L);

    int result = -1;
    long status = 0;
    // Without the HTTPS limit nothing is sent, yet control still reaches the cleanup below, so the
    // handle and the headers are freed on both paths.
    if (limited) {
        result = c.easy_perform(h);
        c.easy_getinfo(h, kInfoResponseCode, &status);
    }
    c.easy_cleanup(h);
    // The handle only borrows the header list, so the list is freed after the transfer and the
    // handle are done with it.
    if (headers) c.slist_free_all(headers);

    if (!limited) {
        r.error = "libcurl cannot limit the request to https";
    } else if (result == 0) {
        // ok means that an HTTP answer arrived, not that it was a good one: a 404 also lands here,
        // and the caller has to look at status.
        r.ok = true;
        r.status = static_cast<int32_t>(std::clamp<long>(status, 0, INT32_MAX));
        r.body = std::move(body);
    } else {
        r.error = failure_text(result, sink, buffer, c);
    }
    return r;
}

Response get_latest_release(std::string_view user_agent) {
    return https_get(latest_release_url(), user_agent, kReleaseTimeoutMs, kReleaseCap, false, nullptr);
}

Response response_from_file_text(std::string_view text) {
    // Text that does not begin with "HTTP/" is taken as a bare body with status 200; the fields
    // set here are that answer, and the steps below replace them when there is a head.
    Response r;
    r.ok = true;
    r.status = 200;
    r.body = std::string(text);
    if (text.size() < 5 || text.substr(0, 5) != "HTTP/") return r;

    // The status: a signed decimal number in at most three characters after
    // the first space.
    int32_t status = 0;
    // In "HTTP/1.1 404 Not Found" the first space is at 8, so the field is "404". Without a space
    // the status stays 0, which the range test at the end rejects.
    if (const size_t space = text.find(' '); space != std::string_view::npos) {
        const std::string_view field = text.substr(space + 1, 3);
        size_t i = 0;
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
        bool negative = false;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
        // Parsing stops at the first character that is not a digit, so "20x" gives 20. Three
        // characters at most keep the number below 1000, so it cannot overflow.
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) status = status * 10 + (field[i] - '0');
        if (negative) status = -status;
    }
    r.status = status;

    // The head ends at the first blank line, in either line-end form.
    const size_t lf = text.find("\n\n");
    // "\r\n\r\n" does not contain "\n\n", so the two searches find different places and the
    // earlier one ends the head. The skip of 2 or 4 bytes matches the form found; with neither,
    // the text is all head and the body is empty.
    const size_t crlf = text.find("\r\n\r\n");
    if (lf == std::string_view::npos && crlf == std::string_view::npos) {
        r.body.clear();
    } else if (crlf == std::string_view::npos || (lf != std::string_view::npos && lf < crlf)) {
        r.body = std::string(text.substr(lf + 2));
    } else {
        r.body = std::string(text.substr(crlf + 4));
    }

    // The result then looks like a failed request, with ok false and an error text, though the
    // body split off above stays in place.
    if (status < 100 || status > 599) {
        r.ok = false;
        r.status = 0;
        r.error = "a bad status line";
    }
    return r;
}

}  // namespace q9launcher::update
