/*
 * Runs the import in two parallel stages and gathers the outcome in one Result. The public run
 * wraps body, which opens the disc image, lists the game files, calls collect_file on them, lets
 * choose_textures settle the jobs on the calling thread, builds the files that have jobs, then
 * syncs, writes the status file and publishes. Both stages go through parallel_for and share one
 * Run, whose mutex guards the counts and the progress calls. Output stays in the partial folder
 * until publish moves it, and finish deletes that folder unless the run succeeded.
 */
#include "hd/xbox_import.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "asset/cpus.h"
#include "asset/disc.h"
#include "hd/xbox_disc.h"
#include "hd/xbox_match.h"

namespace fs = std::filesystem;

namespace q9asset::xboximport {

namespace {

// Caps only the automatic choice in worker_count; a positive thread count in the options is taken
// as it is.
constexpr int kMaxWorkers = 8;
constexpr char kDriveFull[] = "could not read the disc or write the textures (is the drive full?)";
constexpr char kOutOfMemory[] = "out of memory while reading the disc image (a damaged image?)";

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Sorts so that the order of the file list comes from the names and not from whatever order
// list_dir returns.
std::vector<disc::Entry> sorted_listing(const std::string& folder) {
    std::vector<disc::Entry> list = disc::list_dir(folder);
    std::sort(list.begin(), list.end(),
              [](const disc::Entry& a, const disc::Entry& b) { return upper(a.name) < upper(b.name); });
    return list;
}

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// One run's shared state: the matching's lists, the Result under the lock.
struct Run {
    MatchRun match;
    std::mutex mutex;
    Result result;
    // Set under the lock when a file's build reports a failure. The other workers carry on, and
    // body turns it into the drive message after the stage has ended.
    bool failed = false;
    // One counter for each stage, indexed like Progress::stage.
    std::atomic<int> done[2] = {0, 0};
    ProgressFn progress;

    void report(const Progress& p) {
        if (progress) progress(p);
    }
};

// The common end of body's returns, so ok, error and cancelled must be set before the call. The
// steady clock keeps a change of the system time out of the duration.
Result finish(Run& run, const std::chrono::steady_clock::time_point start, const Remover& remover) {
    run.result.seconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        1e9;
    if (!run.result.ok) remover(run.match.partial);
    return run.result;
}

Result body(const fs::path& image_path, const std::string& game, const fs::path& output, const ProgressFn& progress,
            const std::atomic<bool>* cancel, const Options& options, const Remover& remover) {
    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.progress = progress;
    run.match.options = options;
    run.match.cancel = cancel;
    // Set before the first possible return, because finish deletes this path on failure. Even an
    // image that cannot be opened therefore clears a partial folder left by an earlier run.
    run.match.partial = partial_path(output);
    auto fail = [&](const std::string& text) {
        run.result.ok = false;
        run.result.error = text;
        return finish(run, start, remover);
    };
    auto cancelled = [&]() {
        run.result.ok = false;
        run.result.cancelled = true;
        run.result.error.clear();
        return finish(run, start, remover);
    };

    XdvdfsImage image;
    std::string reason;
    if (!image.open(image_path, &reason, cancel)) {
        // The flag is looked at first, so an open that fails after a cancel ends as cancelled and
        // not with the reader's reason.
        if (cancel && cancel->load()) return cancelled();
        return fail(reason == "cannot open the file" ? "cannot open the disc image" : reason);
    }
    for (const char* name : {"Data/Global.txd", "Data/Frontend.txd", "default.xbe"})
        if (!image.find(name)) return fail("this Xbox disc image is not Vantor 3: Ruckmar");
    run.match.image = &image;

    run.match.files = list_game_files(game);
    if (run.match.files.empty()) return fail("the game's files were not found (choose the game's folder first)");
    if (options.need_bytes != 0) {
        const uint64_t free = free_bytes(output.has_parent_path() ? output.parent_path() : fs::path("."));
        // free_bytes gives 0 when it cannot tell, and the check is then skipped. The message
        // counts in MiB: 209715200 / 1048576 is 200.
        if (free != 0 && free < options.need_bytes)
            return fail("not enough free space (about " + std::to_string(options.need_bytes / 1048576) + " MB needed)");
    }
    // create_directories returns false for a folder that already exists, so a leftover that could
    // not be removed ends the run here instead of mixing old files with new ones.
    remover(run.match.partial);
    std::error_code ec;
    if (!fs::create_directories(run.match.partial, ec) || ec)
        return fail("cannot create the folder " + run.match.partial.string());

    const int workers = worker_count(options.threads);
    const std::vector<GameFile>& files = run.match.files;
    // One slot for each file, made before the workers start, so the list need not grow while
    // several of them use it.
    run.match.matches.assign(files.size(), {});
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.report({0, 0, int(files.size()), kind_name(files.front().kind), 0});
    }
    std::string error = parallel_for(workers, files.size(), [&](size_t i) {
        // A file for which collect_file returns false is not counted, so done can end below the
        // total.
        if (!collect_file(run.match, i)) return;
        std::lock_guard<std::mutex> lock(run.mutex);
        ++run.result.files;
        const int done = ++run.done[0];
        run.report({0, done, int(files.size()), kind_name(files[i].kind), run.result.written});
    });
    if (!error.empty()) return fail(error);
    // Asked after the workers have been joined. An error from a worker takes precedence over a
    // cancel.
    if (run.match.cancelled()) return cancelled();

    // No worker is alive between the stages, so the lists and the Result are passed without the
    // lock. The loop below needs jobs to hold an entry for each file.
    choose_textures(run.match, run.result);
    // Indices into files, leaving out those without jobs, so the stage's total is the number of
    // files to build. With jobs only in files 2 and 5 it holds {2, 5}, and item k = 1 builds file
    // 5.
    std::vector<size_t> building;
    for (size_t i = 0; i < files.size(); ++i)
        if (!run.match.jobs[i].empty()) building.push_back(i);
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        // With nothing to build there is no building[0] to read, so the kind falls back to tracks.
        run.report({1, 0, int(building.size()), kind_name(building.empty() ? kTracks : files[building[0]].kind),
                    run.result.written});
    }
    error = parallel_for(workers, building.size(), [&](size_t k) {
        FileCounts counts;
        if (!build_file(run.match, building[k], counts)) return;
        std::lock_guard<std::mutex> lock(run.mutex);
        Result& r = run.result;
        r.written += counts.written;
        r.cars += counts.cars;
        r.bytes += counts.bytes;
        r.alpha_ps2 += counts.alpha_ps2;
        // In kReasons these slots are the colour check, the Xbox format and the car mapping; the
        // building stage adds to no others here.
        for (int s : {6, 7, 8}) r.skipped[s] += counts.skipped[s];
        run.failed = run.failed || counts.failed;
        const int done = ++run.done[1];
        run.report({1, done, int(building.size()), kind_name(files[building[k]].kind), r.written});
    });
    if (!error.empty()) return fail(error);
    if (run.match.cancelled()) return cancelled();
    if (run.failed) return fail(kDriveFull);
    if (run.result.written == 0) return fail("no Xbox texture matched the game's (a different version of the game?)");
    // The DDS files are on disk before the status file names them and the
    // pack is published.
    if (!sync_pack(run.match.partial)) return fail(kDriveFull);

    if (!write_status(run.match.partial, image_path, run.result))
        return fail(std::string("could not write ") + kInfoName);
    if (!publish(run.match.partial, output, remover, &reason)) return fail(reason);
    // Set only after publish has succeeded, since finish would otherwise treat the run as failed.
    run.result.ok = true;
    return finish(run, start, remover);
}

// The text of an error escaping a worker or the run.
std::string escaped_text() {
    // Rethrows the exception in flight to sort it by type, so this may only be called inside a
    // catch block; with no active exception the throw ends the program. bad_alloc is tested first
    // because it is also a std::exception.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& e) {
        return std::string("the import stopped: ") + e.what();
    } catch (...) {
        return "the import stopped: an unknown error";
    }
}

}  // namespace

Options app_options() {
    Options o;
    o.threads = 0;
    o.cars = true;
    o.need_bytes = 209715200;
    o.max_file_bytes = 67108864;
    return o;
}

const char* kind_name(int kind) {
    switch (kind) {
        case kCars: return "cars";
        case kFrontEnd: return "front end";
        default: return "tracks";
    }
}

std::vector<GameFile> list_game_files(const std::string& game) {
    // The folder prefixes are fixed upper-case text, while the names below them keep the game
    // data's spelling. A missing TRACKS or PVEH folder adds nothing and is no error; body fails
    // only when the whole list is empty.
    std::vector<GameFile> files;
    const std::string tracks = disc::resolve_ci(game, "TRACKS");
    if (!tracks.empty())
        for (const disc::Entry& a : sorted_listing(tracks)) {
            if (!a.is_dir) continue;
            for (const disc::Entry& b : sorted_listing(a.path)) {
                if (!b.is_dir) continue;
                for (const disc::Entry& f : sorted_listing(b.path)) {
                    const std::string name = upper(f.name);
                    if (f.is_dir || (name != "STATIC.DAT" && name != "ENVIRO.DAT")) continue;
                    files.push_back({"TRACKS/" + a.name + "/" + b.name + "/" + f.name, f.path, kTracks});
                }
            }
        }
    const std::string cars = disc::resolve_ci(game, "PVEH");
    if (!cars.empty())
        for (const disc::Entry& a : sorted_listing(cars)) {
            if (!a.is_dir) continue;
            for (const disc::Entry& f : sorted_listing(a.path)) {
                const std::string name = upper(f.name);
                if (f.is_dir || name.size() < 4 || !(ends_with(name, ".VGV") || ends_with(name, ".VTV"))) continue;
                files.push_back({"PVEH/" + a.name + "/" + f.name, f.path, kCars});
            }
        }
    for (const char* name : {"DATA/GLOBAL.TXD", "DATA/FRONTEND.TXD"}) {
        const std::string path = disc::resolve_ci(game, name);
        if (!path.empty() && disc::is_file(path)) files.push_back({name, path, kFrontEnd});
    }
    return files;
}

int worker_count(int threads) {
    if (threads > 0) return threads;
    const unsigned cpus = usable_cpus();
    // A CPU count of 0 becomes 1, 4 stays 4 and 12 becomes 8.
    return int(std::clamp(cpus == 0 ? 1u : cpus, 1u, unsigned(kMaxWorkers)));
}

std::string parallel_for(int threads, size_t count, const std::function<void(size_t)>& fn) {
    // No more threads than items, but at least one: 8 threads for 3 items gives 3 workers, and 0
    // items gives one that returns at once.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(size_t(std::max(threads, 1)), count));
    std::atomic<bool> stop{false};
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::string error;
    auto work = [&]() {
        while (!stop.load()) {
            // The atomic step hands out each index once, whichever worker asks. The stop flag is
            // tested only between items, so a running fn is not interrupted.
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                fn(i);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it becomes
                // text here. Only an empty error is filled, which keeps the first one.
                std::string text = escaped_text();
                std::lock_guard<std::mutex> lock(mutex);
                if (error.empty()) error = std::move(text);
                stop = true;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers);
    try {
        for (size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    } catch (...) {
        // A thread that cannot start: the started ones take every item; with
        // none started the stage fails with the reason.
        if (pool.empty()) error = escaped_text();
    }
    // Destroying a joinable thread ends the program, so the started ones are joined even when a
    // later one could not start. After that, error can be read without the mutex.
    for (std::thread& t : pool) t.join();
    return error;
}

Result run(const fs::path& image, const std::string& game, const fs::path& output, const ProgressFn& progress,
           const std::atomic<bool>* cancel, const Options& options) {
    const Remover remover = options.remove ? options.remove : Remover(remove_tree_plain);
    try {
        return body(image, game, output, progress, cancel, options, remover);
    } catch (const std::exception&) {
        Result r;
        r.error = escaped_text();
        try {
            // An exception skips body's finish, so the partial folder is deleted here. A
            // std::exception from the remover is swallowed to keep the first error's text.
            remover(partial_path(output));
        } catch (const std::exception&) {}
        return r;
    }
}

}  // namespace q9asset::xboximport
