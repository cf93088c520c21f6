// The report filter of the ThreadSanitizer test programs: a report counts
// only when the program's own code is on top of one of its stacks.
//
// FFmpeg, SDL and the GL driver are not instrumented. Their threads hand
// memory over and destroy their mutexes with synchronisation of their own
// (atomics, futexes) that the sanitizer cannot see, so it reports races
// between the allocator and pthread calls they make. A suppression cannot
// tell those apart from a race in the program: "race:<library>" matches any
// frame of any stack of the report, the thread's creation stack included,
// so it also hides every race in a callback that SDL's audio thread runs;
// "race_top:" sees only the interceptor on top (free, memcpy, ...);
// "called_from_lib:" drops the library's locks as well, so code that takes
// SDL's audio device lock races with the callback in the sanitizer's eyes.
//
// So the runtime's report hook decides. For each access of a race (or each
// stack of a lock-order or mutex report, or the creation stack of a leaked
// thread) it skips the frames of the runtime layers (the sanitizer's
// interceptors, the C and C++ libraries) and looks at the first frame
// below them. When that frame lies in the test program itself (the project's
// code, the tests, GoogleTest) for at least one stack, the report stands
// (printed; with halt_on_error the program stops). Otherwise every access
// was made inside a library: the report is dropped and one line says so.
//
// Compiled without instrumentation: it runs inside the runtime's reporting.
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
// The runtime's report accessors (its debugging interface).
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, uintptr_t trace_size);
int __tsan_get_report_stack(void* report, uintptr_t idx, void** trace, uintptr_t trace_size);
int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, uintptr_t trace_size);
int __tsan_get_report_thread(void* report, uintptr_t idx, int* tid, uint64_t* os_id, int* running, const char** name,
                             int* parent_tid, void** trace, uintptr_t trace_size);
}

namespace {

enum Owner { LIBRARY, PROGRAM, RUNTIME };
struct Range {
    uintptr_t begin, end;
    Owner owner;
    const char* name; // the object's path (empty for the program)
};
constexpr int MAX_RANGES = 1024;
Range s_ranges[MAX_RANGES];
int s_rangeCount = 0;
int s_ignored = 0;

// Libraries whose frames sit between an access and the code that asked for
// it: the sanitizer runtime, the C and C++ libraries and their helpers.
const char* const RUNTIME_LAYERS[] = {"/libtsan.so",  "/libc.so", "/libstdc++.so",
                                      "/libgcc_s.so", "/libm.so", "/ld-linux"};

bool isRuntimeLayer(const char* name)
{
    for (const char* layer : RUNTIME_LAYERS)
        if (strstr(name, layer))
            return true;
    return false;
}

int addModule(dl_phdr_info* info, size_t, void* data)
{
    bool* first = (bool*)data;
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const Owner owner = *first ? PROGRAM : (isRuntimeLayer(name) ? RUNTIME : LIBRARY);
    *first = false; // the first object is the program itself
    for (int k = 0; k < info->dlpi_phnum && s_rangeCount < MAX_RANGES; k++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[k];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        s_ranges[s_rangeCount++] = Range{begin, begin + ph.p_memsz, owner, name};
    }
    return 0;
}

// Every object loaded at start-up is known before any thread runs; what is
// loaded later (the GL driver) is a library.
__attribute__((constructor)) void collectModules()
{
    bool first = true;
    dl_iterate_phdr(addModule, &first);
}

const Range* rangeOf(uintptr_t pc)
{
    for (int k = 0; k < s_rangeCount; k++)
        if (pc >= s_ranges[k].begin && pc < s_ranges[k].end)
            return &s_ranges[k];
    return nullptr;
}

constexpr uintptr_t TRACE = 64;

// Whether the first frame below the runtime layers is the program's; the
// library it lies in otherwise.
bool programOnTop(void* const* trace, const char** library)
{
    for (uintptr_t k = 0; k < TRACE && trace[k]; k++) {
        const Range* r = rangeOf((uintptr_t)trace[k]);
        if (r && r->owner == RUNTIME)
            continue;
        if (r && r->owner == PROGRAM)
            return true;
        if (!*library)
            *library = r ? r->name : "code loaded or made after start-up (the GL driver)";
        return false;
    }
    return false;
}

bool reportIsTheProgramsOwn(void* report, const char** what, const char** library)
{
    const char* description = "";
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep[1] = {};
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids, sleep,
                                1))
        return true;
    *what = description;
    void* trace[TRACE];
    if (mops > 0) {
        for (int i = 0; i < mops; i++) {
            memset(trace, 0, sizeof trace);
            int tid = 0, size = 0, write = 0, atomic = 0;
            void* addr = nullptr;
            __tsan_get_report_mop(report, (uintptr_t)i, &tid, &addr, &size, &write, &atomic, trace, TRACE);
            if (programOnTop(trace, library))
                return true;
        }
        return false;
    }
    if (stacks > 0) {
        for (int i = 0; i < stacks; i++) {
            memset(trace, 0, sizeof trace);
            __tsan_get_report_stack(report, (uintptr_t)i, trace, TRACE);
            if (programOnTop(trace, library))
                return true;
        }
        return false;
    }
    if (threads > 0) {
        for (int i = 0; i < threads; i++) {
            memset(trace, 0, sizeof trace);
            int tid = 0, running = 0, parent = 0;
            uint64_t os = 0;
            const char* name = nullptr;
            __tsan_get_report_thread(report, (uintptr_t)i, &tid, &os, &running, &name, &parent, trace, TRACE);
            if (programOnTop(trace, library))
                return true;
        }
        return false;
    }
    return true; // a report of another shape stands
}

} // namespace

namespace __tsan {
struct ReportDesc;

// The runtime asks this before it prints a report; true drops it (not
// printed, not counted). `suppressed`: a line of the suppressions file
// matched.
bool OnReport(const ReportDesc* rep, bool suppressed)
{
    if (suppressed)
        return true;
    const char* what = "report";
    const char* library = nullptr;
    if (reportIsTheProgramsOwn((void*)rep, &what, &library))
        return false;
    const char* slash = library ? strrchr(library, '/') : nullptr;
    char line[512];
    const int n = snprintf(line, sizeof line, "[tsan-filter] %d: ignored a %s inside %s (no access by the program)\n",
                           ++s_ignored, what, slash ? slash + 1 : (library ? library : "libraries"));
    if (n > 0)
        (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    return true;
}
} // namespace __tsan
