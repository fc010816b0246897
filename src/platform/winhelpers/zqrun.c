/* Runs one Windows program in the Wine prefix, with everything it starts, and hands its whole exit
 * code to the Linux side. The program runner starts every Windows program through this helper:
 *
 *     zqrun.exe RESULT COMMAND-LINE
 *
 * RESULT is the Windows path of a file this helper writes once the program and everything it
 * started have ended: the program's exit code as an unsigned decimal number and a newline; "S" and
 * the number of the Unix signal that ended the program (the OOM killer, `kill`); or "E" and the
 * Windows error number when the program could not be started. COMMAND-LINE is handed to
 * CreateProcess as it is (the runner has quoted it for the program, or for cmd when it runs a
 * script). The program inherits the standard handles, the environment and the working folder. The
 * helper exits with the program's code too.
 *
 * Why the helper exists at all:
 * - Wine passes only the low 8 bits of a program's code to its Unix parent (a crash, 0xC0000005,
 *   would read as 5).
 * - A program Wine starts with its own console, detached, in a new process group or without a
 *   window (and `start` in a script, which does the same) gets a Unix session of its own, so the
 *   runner's process group does not hold it. The helper puts the program in a job object instead:
 *   everything it starts joins the job, whatever the flags (breaking away is not allowed), and the
 *   helper runs until no process of the job is left but Wine's own service programs. When the helper
 *   is ended (the runner ends the game), Wine closes the job and ends every process in it.
 * - Wine reports a program killed by a Unix signal as a clean exit with code 0. The helper makes
 *   itself the Linux "child subreaper" of what it starts (Wine starts every Windows program as an
 *   orphan), so it collects the program's Linux status and can tell the signal. Where those Linux
 *   calls are not available the helper still works, without telling signals apart. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* How often the job is looked at when no message of it arrives; also the pace of collecting ended
 * Linux children. */
#define ZQ_TICK_MS 200
/* The most processes of one job looked at by name. */
#define ZQ_MAX_IDS 1024
/* How many times a start Wine lost while setting the process up is tried. */
#define ZQ_START_ATTEMPTS 3

/* ---- Linux side: the program runs as a Linux process under Wine, which lets it call the kernel. */

#if defined(__x86_64__)
#define ZQ_HAVE_LINUX_CALLS 1
static long long linux_call(long long number, long long a1, long long a2, long long a3, long long a4) {
    long long ret;
    register long long r10 __asm__("r10") = a4;
    register long long r8 __asm__("r8") = 0; /* the fifth argument: always none here */
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return ret;
}
enum {
    LINUX_GETPID = 39,
    LINUX_PRCTL = 157,
    LINUX_WAITID = 247,
    LINUX_PR_SET_CHILD_SUBREAPER = 36,
    LINUX_P_ALL = 0,
    LINUX_WNOHANG = 1,
    LINUX_WEXITED = 4,
    LINUX_CLD_KILLED = 2,
    LINUX_CLD_DUMPED = 3,
};
/* The kernel's siginfo for a child's end: the fields up to the status, padded to its 128 bytes. */
struct linux_child_info {
    int signo, error, code, pad;
    int pid, uid, status;
    char rest[128 - 28];
};
#else
#define ZQ_HAVE_LINUX_CALLS 0
#endif

static long long g_linux_self = 0;  /* our Linux pid; 0 when the Linux calls are unavailable */
static long long g_program_pid = 0; /* the started program's Linux pid; 0 while unknown */
static int g_program_signal = 0;    /* the signal that ended it, once collected */
static int g_program_collected = 0;

static void become_subreaper(void) {
#if ZQ_HAVE_LINUX_CALLS
    if (linux_call(LINUX_PRCTL, LINUX_PR_SET_CHILD_SUBREAPER, 1, 0, 0) != 0) return;
    g_linux_self = linux_call(LINUX_GETPID, 0, 0, 0, 0);
#endif
}

/* The Linux pids of our children, read from /proc through Wine's drive for the root. */
static int linux_children(long long* out, int max) {
    int count = 0;
    wchar_t pattern[96];
    _snwprintf(pattern, 96, L"Z:\\proc\\%lld\\task\\*", g_linux_self);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (entry.cFileName[0] == L'.') continue;
        wchar_t path[160];
        _snwprintf(path, 160, L"Z:\\proc\\%lld\\task\\%ls\\children", g_linux_self, entry.cFileName);
        FILE* file = _wfopen(path, L"rb");
        if (!file) continue;
        long long pid;
        while (count < max && fscanf(file, "%lld", &pid) == 1) out[count++] = pid;
        fclose(file);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
}

/* Collects every ended Linux child (what we start, and the orphans of it, are ours to collect),
 * noting how the program itself ended. */
static void collect_children(void) {
#if ZQ_HAVE_LINUX_CALLS
    if (!g_linux_self) return;
    for (;;) {
        struct linux_child_info info;
        memset(&info, 0, sizeof info);
        const long long r = linux_call(LINUX_WAITID, LINUX_P_ALL, 0, (long long)(INT_PTR)&info,
                                       LINUX_WEXITED | LINUX_WNOHANG);
        if (r != 0 || info.pid == 0) return;
        if (info.pid == g_program_pid) {
            g_program_collected = 1;
            if (info.code == LINUX_CLD_KILLED || info.code == LINUX_CLD_DUMPED)
                g_program_signal = info.status;
        }
    }
#endif
}

/* ---- Windows side. */

static int write_result(const wchar_t* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const DWORD size = (DWORD)strlen(text);
    const BOOL ok = WriteFile(file, text, size, &written, NULL) && written == size;
    CloseHandle(file);
    return ok;
}

/* Wine's own programs, which a game's process may happen to start (the desktop, the service
 * manager and its services, a console's host): they serve the whole prefix and are not the game. */
static int is_wine_service(DWORD pid) {
    static const wchar_t* const names[] = {L"explorer.exe", L"services.exe",        L"winedevice.exe",
                                           L"plugplay.exe", L"rpcss.exe",           L"svchost.exe",
                                           L"wineboot.exe", L"winemenubuilder.exe", L"conhost.exe"};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER; /* already gone */
    wchar_t image[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    const BOOL named = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    if (!named) return 0;
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || _wcsnicmp(image, system, length) != 0 || image[length] != L'\\')
        return 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (_wcsicmp(image + length + 1, names[i]) == 0) return 1;
    return 0;
}

/* Whether a process of the job runs that is not one of Wine's own. */
static int game_runs(HANDLE job) {
    static union {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        char bytes[sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + ZQ_MAX_IDS * sizeof(ULONG_PTR)];
    } ids;
    memset(&ids, 0, sizeof ids);
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, NULL) &&
        GetLastError() != ERROR_MORE_DATA)
        return 1;
    if (ids.list.NumberOfAssignedProcesses > ids.list.NumberOfProcessIdsInList) return 1;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
        if (!is_wine_service((DWORD)ids.list.ProcessIdList[i])) return 1;
    return 0;
}

static HANDLE make_job(HANDLE* port) {
    HANDLE job = CreateJobObjectW(NULL, NULL);
    if (!job) return NULL;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    /* Everything in the job ends when the helper does, however it ends; no process may leave it. */
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    *port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT link;
    link.CompletionKey = job;
    link.CompletionPort = *port;
    if (!*port || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link, sizeof link)) {
        if (*port) CloseHandle(*port);
        CloseHandle(job);
        return NULL;
    }
    return job;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fputs("usage: zqrun.exe RESULT COMMAND-LINE\n", stderr);
        return 2;
    }
    char text[32];
    /* CreateProcess may write into the command line. */
    const size_t length = wcslen(argv[2]);
    wchar_t* line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t));
    if (!line) return 2;
    memcpy(line, argv[2], (length + 1) * sizeof(wchar_t));

    HANDLE port = NULL;
    HANDLE job = make_job(&port);
    if (!job) {
        snprintf(text, sizeof text, "E%lu\n", (unsigned long)GetLastError());
        write_result(argv[1], text);
        return 255;
    }
    become_subreaper();

    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    ZeroMemory(&info, sizeof info);
    /* Started suspended, so it is in the job before it can start anything. Wine now and then loses
     * a new process while it sets it up and says ERROR_INTERNAL_ERROR; none of the program has run
     * then, so it is started once more. */
    BOOL started = FALSE;
    for (int attempt = 0; attempt < ZQ_START_ATTEMPTS && !started; ++attempt) {
        memcpy(line, argv[2], (length + 1) * sizeof(wchar_t));
        started = CreateProcessW(NULL, line, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &info);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
        snprintf(text, sizeof text, "E%lu\n", (unsigned long)GetLastError());
        write_result(argv[1], text);
        return 255;
    }
    if (!AssignProcessToJobObject(job, info.hProcess)) {
        snprintf(text, sizeof text, "E%lu\n", (unsigned long)GetLastError());
        TerminateProcess(info.hProcess, 255);
        write_result(argv[1], text);
        return 255;
    }
    if (g_linux_self) {
        /* Wine starts a program as an orphan, which the kernel has handed to us by now; it is our
         * only child, since nothing else has been started. */
        long long children[4];
        if (linux_children(children, 4) == 1) g_program_pid = children[0];
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = NULL;
        const BOOL got = GetQueuedCompletionStatus(port, &message, &key, &detail, ZQ_TICK_MS);
        collect_children();
        if (got && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0 && !game_runs(job)) break;
    }
    /* Wine's own programs that a process of the game started keep serving the prefix. */
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION keep;
    ZeroMemory(&keep, sizeof keep);
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &keep, sizeof keep);

    DWORD code = 0;
    if (!GetExitCodeProcess(info.hProcess, &code)) code = 0xFFFFFFFFu;
    CloseHandle(info.hProcess);
    /* The program's Linux process may end a moment after Windows saw it end. */
    for (int waited = 0; g_program_pid && !g_program_collected && waited < 5000; waited += 10) {
        collect_children();
        if (!g_program_collected) Sleep(10);
    }
    if (g_program_signal) {
        snprintf(text, sizeof text, "S%d\n", g_program_signal);
        code = 128u + (DWORD)g_program_signal;
    } else {
        snprintf(text, sizeof text, "%lu\n", (unsigned long)code);
    }
    if (!write_result(argv[1], text)) return 254;
    return (int)code;
}
