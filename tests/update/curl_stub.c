/* A stand-in for libcurl, built as libcurl.so.4 in a folder of its own and
 * found by the update client through LD_LIBRARY_PATH in a child process. It
 * records the options it is given and behaves as Q9_CURL_STUB says:
 *   init2           curl_global_init fails with 2
 *   count           curl_global_init is slow and counted; no handle is made
 *   refuse-numeric  the numeric protocol options (181, 182) are refused
 *   refuse-all      their text forms (10318, 10319) are refused too
 * Built a second time without curl_slist_free_all (Q9_STUB_LACKS_SLIST_FREE).
 * q9_stub_log() and q9_stub_init_calls() tell the probe what happened. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static char log_text[4096];
static int init_calls;

static const char* mode(void) {
    const char* m = getenv("Q9_CURL_STUB");
    return m ? m : "";
}

static void note(const char* text) {
    size_t used = strlen(log_text);
    snprintf(log_text + used, sizeof log_text - used, "%s ", text);
}

const char* q9_stub_log(void) { return log_text; }
int q9_stub_init_calls(void) { return __atomic_load_n(&init_calls, __ATOMIC_SEQ_CST); }

int curl_global_init(long flags) {
    __atomic_add_fetch(&init_calls, 1, __ATOMIC_SEQ_CST);
    if (strcmp(mode(), "count") == 0) {
        /* Slow, so that concurrent first calls would all arrive here. */
        struct timespec t = {0, 200 * 1000 * 1000};
        nanosleep(&t, NULL);
    }
    if (flags != 3) return 1;
    return strcmp(mode(), "init2") == 0 ? 2 : 0;
}

void* curl_easy_init(void) {
    static int handle;
    return strcmp(mode(), "count") == 0 ? NULL : &handle;
}

int curl_easy_setopt(void* handle, int option, ...) {
    (void)handle;
    char text[300];
    va_list ap;
    va_start(ap, option);
    if ((option == 181 || option == 182) &&
        (strcmp(mode(), "refuse-numeric") == 0 || strcmp(mode(), "refuse-all") == 0)) {
        snprintf(text, sizeof text, "%d:refused", option);
        va_end(ap);
        note(text);
        return 48; /* CURLE_UNKNOWN_OPTION */
    }
    if ((option == 10318 || option == 10319) && strcmp(mode(), "refuse-all") == 0) {
        snprintf(text, sizeof text, "%d:refused", option);
        va_end(ap);
        note(text);
        return 48;
    }
    if (option < 10000) {
        /* A long option must arrive as a long. */
        long value = va_arg(ap, long);
        snprintf(text, sizeof text, "%d=%ld", option, value);
    } else if (option == 10002 || option == 10018 || option == 10318 || option == 10319) {
        const char* value = va_arg(ap, const char*);
        snprintf(text, sizeof text, "%d=%s", option, value ? value : "(null)");
    } else {
        (void)va_arg(ap, void*);
        snprintf(text, sizeof text, "%d=*", option);
    }
    va_end(ap);
    note(text);
    return 0;
}

int curl_easy_perform(void* handle) {
    (void)handle;
    note("perform");
    return 0;
}

int curl_easy_getinfo(void* handle, int info, ...) {
    (void)handle;
    va_list ap;
    va_start(ap, info);
    if (info == 0x200002) *va_arg(ap, long*) = 204;
    va_end(ap);
    return 0;
}

void curl_easy_cleanup(void* handle) {
    (void)handle;
    note("cleanup");
}

const char* curl_easy_strerror(int code) {
    (void)code;
    return "stub error";
}

struct curl_slist {
    char* data;
    struct curl_slist* next;
};

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    char line[300];
    snprintf(line, sizeof line, "header=%s", text);
    note(line);
    struct curl_slist* item = calloc(1, sizeof *item);
    if (!item) return NULL;
    item->data = strdup(text);
    if (!list) return item;
    struct curl_slist* last = list;
    while (last->next) last = last->next;
    last->next = item;
    return list;
}

#ifndef Q9_STUB_LACKS_SLIST_FREE
void curl_slist_free_all(struct curl_slist* list) {
    note("free-headers");
    while (list) {
        struct curl_slist* next = list->next;
        free(list->data);
        free(list);
        list = next;
    }
}
#endif
