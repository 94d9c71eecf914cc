#include "app/modal.h"

#include <utility>

#include "app/app.h"

namespace q9launcher {

void open_modal(App& app, Modal modal) {
    app.modal = std::move(modal);
    app.modal_open = true;
}

void close_modal(App& app) {
    app.modal = Modal{};
    app.modal_open = false;
}

void show_notice(App& app, std::string title, std::string body) {
    Modal notice;
    notice.title = std::move(title);
    notice.body = std::move(body);
    notice.buttons.push_back(ModalButton{"OK", {}, false});
    open_modal(app, std::move(notice));
}

}  // namespace q9launcher
