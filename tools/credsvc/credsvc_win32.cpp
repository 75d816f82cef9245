// credsvc: a credential service for trying the method's start-up as another account, and
// for the tests. It serves the pipe "\\.\PIPE\CREDHOST_<account>": it reads the name of the
// client's reply pipe, connects to it, answers one message, waits for "OK" and closes. Its
// switches make it misbehave the ways a broken service would.
//
//   credsvc --account NAME [--mode serve|keep-open|hold|no-connect|silent] [--log FILE]
//
// Install it with: sc create CREDHOST_NAME binPath= "C:\...\credsvc.exe --account NAME"
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
enum serve_mode {
    MODE_SERVE,      // as the real service
    MODE_KEEP_OPEN,  // after "OK", sends one more message and keeps the reply pipe open
    MODE_HOLD,       // after "OK", keeps the reply pipe open without a word
    MODE_NO_CONNECT, // reads the request but never connects to the reply pipe
    MODE_SILENT,     // connects to the reply pipe but answers nothing
};

struct mode_name {
    const char* name;
    serve_mode mode;
};
constexpr mode_name MODES[] = {
    {"serve", MODE_SERVE},           {"keep-open", MODE_KEEP_OPEN}, {"hold", MODE_HOLD},
    {"no-connect", MODE_NO_CONNECT}, {"silent", MODE_SILENT},
};

constexpr DWORD BUFFER_SIZE = 4096;
constexpr char ANSWER[] = "TOKEN";
constexpr char MORE[] = "MORE";

serve_mode mode = MODE_SERVE;
char pipe_name[600];
const char* log_path = nullptr;
SERVICE_STATUS_HANDLE status_handle;
SERVICE_STATUS status;
HANDLE stop_event;
HANDLE service_pipe = INVALID_HANDLE_VALUE;

// One line per event, appended and closed at once so that a reader sees it immediately.
void log_line(const char* fmt, ...)
{
    if (!log_path) return;
    FILE* f = std::fopen(log_path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

void set_state(DWORD state, DWORD exit_code = NO_ERROR)
{
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = exit_code;
    SetServiceStatus(status_handle, &status);
}

// Reads until the other side closes the pipe.
void wait_closed(HANDLE pipe)
{
    char buf[BUFFER_SIZE];
    DWORD n;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) || GetLastError() == ERROR_MORE_DATA) {
    }
}

bool write_message(HANDLE pipe, const char* text)
{
    DWORD n = 0;
    DWORD size = (DWORD)std::strlen(text) + 1;
    return WriteFile(pipe, text, size, &n, nullptr) && n == size;
}

// Serves one client of the service pipe.
void serve_one()
{
    char request[BUFFER_SIZE];
    DWORD n = 0;
    if (!ReadFile(service_pipe, request, sizeof request - 1, &n, nullptr)) {
        log_line("request failed %lu", GetLastError());
        return;
    }
    request[n] = '\0';
    log_line("request %s", request);
    if (mode == MODE_NO_CONNECT) {
        log_line("not connecting");
        wait_closed(service_pipe);
        return;
    }
    HANDLE reply =
        CreateFileA(request, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reply == INVALID_HANDLE_VALUE) {
        log_line("connect failed %lu", GetLastError());
        return;
    }
    DWORD read_mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(reply, &read_mode, nullptr, nullptr);
    log_line("connected");
    if (mode == MODE_SILENT) {
        log_line("answering nothing");
        wait_closed(reply);
    } else if (!write_message(reply, ANSWER)) {
        log_line("answer failed %lu", GetLastError());
    } else {
        log_line("answered");
        char ok[16] = "";
        if (!ReadFile(reply, ok, sizeof ok - 1, &n, nullptr)) {
            log_line("no OK %lu", GetLastError());
        } else {
            log_line("got %s %lu", ok, n);
            if (mode == MODE_KEEP_OPEN) write_message(reply, MORE);
            if (mode == MODE_KEEP_OPEN || mode == MODE_HOLD) {
                log_line("kept open");
                wait_closed(reply);
            }
        }
    }
    CloseHandle(reply);
    log_line("closed");
}

DWORD WINAPI serve(void*)
{
    for (;;) {
        BOOL connected = ConnectNamedPipe(service_pipe, nullptr);
        if (!connected && GetLastError() != ERROR_PIPE_CONNECTED) {
            log_line("listen failed %lu", GetLastError());
            SetEvent(stop_event);
            return 1;
        }
        serve_one();
        DisconnectNamedPipe(service_pipe);
    }
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*)
{
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        set_state(SERVICE_STOP_PENDING);
        SetEvent(stop_event);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD argc, char** argv)
{
    status_handle = RegisterServiceCtrlHandlerExA(argc > 0 ? argv[0] : "", control, nullptr);
    if (!status_handle) return;
    set_state(SERVICE_START_PENDING);
    stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The pipe exists before the service says it runs, so that a client never misses it.
    service_pipe = CreateNamedPipeA(pipe_name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                    BUFFER_SIZE, BUFFER_SIZE, 0, nullptr);
    if (!stop_event || service_pipe == INVALID_HANDLE_VALUE) {
        log_line("start failed %lu", GetLastError());
        set_state(SERVICE_STOPPED, GetLastError());
        return;
    }
    log_line("running %s", pipe_name);
    HANDLE worker = CreateThread(nullptr, 0, serve, nullptr, 0, nullptr);
    set_state(SERVICE_RUNNING);
    WaitForSingleObject(stop_event, INFINITE);
    log_line("stopping");
    if (worker) CloseHandle(worker);
    set_state(SERVICE_STOPPED);
}

int usage()
{
    std::fprintf(stderr, "usage: credsvc --account NAME [--mode serve|keep-open|hold|"
                         "no-connect|silent] [--log FILE]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const char* account = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--account") == 0) {
            account = argv[i + 1];
        } else if (std::strcmp(argv[i], "--log") == 0) {
            log_path = argv[i + 1];
        } else if (std::strcmp(argv[i], "--mode") == 0) {
            const mode_name* m = nullptr;
            for (const mode_name& row : MODES)
                if (std::strcmp(row.name, argv[i + 1]) == 0) m = &row;
            if (!m) return usage();
            mode = m->mode;
        } else {
            return usage();
        }
    }
    if (!account || argc % 2 == 0) return usage();
    std::snprintf(pipe_name, sizeof pipe_name, "\\\\.\\PIPE\\CREDHOST_%s", account);

    SERVICE_TABLE_ENTRYA table[] = {{(char*)"", service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr, "credsvc: runs only as a service (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
