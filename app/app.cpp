#include "app/app.h"

namespace q9launcher {

namespace {

// Guards the pointer itself. Taken before any App's dialog_lock, so that a
// callback holding it keeps the App alive while it queues its answer.
std::mutex g_instance_lock;
App* g_instance = nullptr;

}  // namespace

void set_app_instance(App* app) {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    g_instance = app;
}

void clear_app_instance(App& app) {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    std::lock_guard<std::mutex> dialogs(app.dialog_lock);
    if (g_instance == &app) g_instance = nullptr;
}

bool with_app_dialog_lock(const std::function<void(App&)>& use) {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    if (!g_instance) return false;
    std::lock_guard<std::mutex> dialogs(g_instance->dialog_lock);
    use(*g_instance);
    return true;
}

}  // namespace q9launcher
