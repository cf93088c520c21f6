// The report filter of the ThreadSanitizer test programs: a report counts
// when the memory it names is the program's, or when the program's own code
// is on top of one of its stacks.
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
// So the runtime's report hook decides, first by the memory: a report
// whose location is a heap block the program allocated, a global of the
// program or a descriptor the program opened stands (printed; with
// halt_on_error the program stops), even when every access to it was made
// inside a library (two threads copying into and out of one of the
// program's buffers with a library's copy routine and no lock). A stack (or
// thread-local storage) cannot be told apart so: every thread's stack holds
// the locals of the libraries it calls as well as the program's (the GL
// driver hands a fence on the caller's stack to its own queue threads), so
// a report on one is decided by its accesses alone. For each access of a
// race (or each stack of a lock-order or mutex report, or the creation
// stack of a leaked thread) the hook skips the frames of the runtime layers
// (the sanitizer's interceptors, the C and C++ libraries) and looks at the
// first frame below them; "the program allocated" is the same test on the
// allocation's stack. When that frame lies in the test program itself (the
// project's code, the tests, GoogleTest) for at least one stack, the report
// stands. Otherwise no access was the program's and the memory is not
// known to be: the report is dropped and one line says so.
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
int __tsan_get_report_loc(void* report, uintptr_t idx, const char** type, void** addr, uintptr_t* start,
                          uintptr_t* size, int* tid, int* fd, int* suppressable, void** trace, uintptr_t trace_size);
int __tsan_get_report_thread(void* report, uintptr_t idx, int* tid, uint64_t* os_id, int* running, const char** name,
                             int* parent_tid, void** trace, uintptr_t trace_size);
}

namespace {

enum Owner { LIBRARY, PROGRAM, RUNTIME };
struct Range {
    uintptr_t begin, end;
    Owner owner;
    bool code;        // an executable segment (else data: globals)
    const char* name; // the object's path (empty for the program)
};
constexpr int MAX_RANGES = 4096;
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
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        s_ranges[s_rangeCount++] = Range{begin, begin + ph.p_memsz, owner, (ph.p_flags & PF_X) != 0, name};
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

// The code segment a pc lies in, or (code false) the segment of any kind
// an address lies in.
const Range* rangeOf(uintptr_t address, bool code = true)
{
    for (int k = 0; k < s_rangeCount; k++)
        if (address >= s_ranges[k].begin && address < s_ranges[k].end && (s_ranges[k].code || !code))
            return &s_ranges[k];
    return nullptr;
}

constexpr uintptr_t TRACE = 64;
const char* const LATE_CODE = "code loaded or made after start-up (the GL driver)";
const char* const UNPLACED = "memory the runtime cannot place (freed, or mapped by a library)";

// Whether the first frame below the runtime layers is the program's; the
// library it lies in otherwise (into *library, when that is still empty).
bool programOnTop(void* const* trace, const char** library)
{
    for (uintptr_t k = 0; k < TRACE && trace[k]; k++) {
        const Range* r = rangeOf((uintptr_t)trace[k]);
        if (r && r->owner == RUNTIME)
            continue;
        if (r && r->owner == PROGRAM)
            return true;
        if (!*library)
            *library = r ? r->name : LATE_CODE;
        return false;
    }
    return false;
}

// Whether a stack the runtime recorded for a piece of memory (the
// allocation of a heap block, the creation of a thread or a descriptor)
// starts in the program; one it did not keep counts as the program's.
bool madeByTheProgram(void* const* trace, const char** owner) { return !trace[0] || programOnTop(trace, owner); }

// Whether an address lies in the program's own file (its globals); the
// library's otherwise.
bool inTheProgramsFile(uintptr_t address, const char** owner)
{
    const Range* r = rangeOf(address, false);
    if (r && r->owner == PROGRAM)
        return true;
    if (!*owner)
        *owner = r ? r->name : UNPLACED;
    return false;
}

// Whether the memory a report names is the program's, by its locations (a
// stack is nobody's here); for a race without one (memory the runtime
// cannot place, which only a library maps) by the file the accessed address
// lies in.
bool memoryOfTheProgram(void* report, int mops, int locs, const char** owner)
{
    void* trace[TRACE];
    for (int i = 0; i < locs; i++) {
        memset(trace, 0, sizeof trace);
        const char* type = "";
        void* addr = nullptr;
        uintptr_t start = 0, size = 0;
        int tid = 0, fd = 0, suppressable = 0;
        __tsan_get_report_loc(report, (uintptr_t)i, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace,
                              TRACE);
        bool ours = true; // (a location of a kind not known here: the report stands)
        if (!strcmp(type, "heap") || !strcmp(type, "fd"))
            ours = madeByTheProgram(trace, owner);
        else if (!strcmp(type, "stack") || !strcmp(type, "tls"))
            return false;
        else if (!strcmp(type, "global"))
            ours = inTheProgramsFile((uintptr_t)addr, owner);
        if (ours)
            return true;
    }
    if (locs > 0 || mops == 0)
        return false;
    int tid = 0, size = 0, write = 0, atomic = 0;
    void* addr = nullptr;
    __tsan_get_report_mop(report, 0, &tid, &addr, &size, &write, &atomic, trace, TRACE);
    return inTheProgramsFile((uintptr_t)addr, owner);
}

// Whether the report stands; what it is and, when it does not, whose the
// memory and the first library below an access are.
bool reportIsTheProgramsOwn(void* report, const char** what, const char** owner, const char** library)
{
    const char* description = "";
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep[1] = {};
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids, sleep,
                                1))
        return true;
    *what = description;
    if (memoryOfTheProgram(report, mops, locs, owner))
        return true;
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

const char* baseName(const char* path, const char* otherwise)
{
    if (!path)
        return otherwise;
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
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
    const char* owner = nullptr;
    const char* library = nullptr;
    if (reportIsTheProgramsOwn((void*)rep, &what, &owner, &library))
        return false;
    char memory[256];
    if (owner == UNPLACED)
        snprintf(memory, sizeof memory, "%s", UNPLACED);
    else
        snprintf(memory, sizeof memory, "memory of %s", baseName(owner, "libraries"));
    char line[768];
    const int n = snprintf(line, sizeof line,
                           "[tsan-filter] %d: ignored a %s inside %s on %s (neither the memory nor an access is the "
                           "program's)\n",
                           ++s_ignored, what, baseName(library, "libraries"), memory);
    if (n > 0)
        (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    return true;
}
} // namespace __tsan
