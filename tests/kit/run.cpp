// Child processes: started in one job, so that none outlives this program,
// and all of them ended when it is interrupted.
#include "tests/kit/kit.h"

namespace kit {

namespace {

CRITICAL_SECTION ChildrenLock;
bool LockReady = false;
std::vector<HANDLE> Running;
HANDLE Job = nullptr;

void Lock() {
  if (!LockReady) {
    InitializeCriticalSection(&ChildrenLock);
    LockReady = true;
    Job = CreateJobObjectW(nullptr, nullptr);
    if (Job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(Job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
  }
  EnterCriticalSection(&ChildrenLock);
}

void Unlock() { LeaveCriticalSection(&ChildrenLock); }

}  // namespace

bool Start(Child *child, const std::wstring &program, const std::wstring &arguments,
           const wchar_t *folder, const std::wstring &output, std::string *why) {
  std::wstring line = L"\"" + program + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Output goes through a file, never a pipe: a child's own helpers (a
    // debugger started for a crash) may keep a pipe open after it ended.
    out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      *why = "cannot write " + Utf8(output);
      return false;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = out;
  }
  PROCESS_INFORMATION process = {};
  Lock();
  const BOOL started =
      CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE,
                     CREATE_SUSPENDED, nullptr, folder, &startup, &process);
  const DWORD error = GetLastError();
  if (started) {
    if (Job) AssignProcessToJobObject(Job, process.hProcess);
    Running.push_back(process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
  }
  Unlock();
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) {
    *why = "cannot start " + Utf8(program) + " (error " + std::to_string(error) + ")";
    return false;
  }
  child->process = process.hProcess;
  child->pid = process.dwProcessId;
  return true;
}

bool WaitEnd(Child &child, DWORD timeoutMs, DWORD *exitCode) {
  if (!child.process) return false;
  const bool ended = WaitForSingleObject(child.process, timeoutMs) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(child.process, 1);
    WaitForSingleObject(child.process, 5000);
  }
  DWORD code = 0;
  GetExitCodeProcess(child.process, &code);
  if (exitCode) *exitCode = code;
  return ended;
}

void Close(Child &child) {
  if (!child.process) return;
  Lock();
  for (size_t i = 0; i < Running.size(); i++) {
    if (Running[i] == child.process) {
      Running.erase(Running.begin() + static_cast<long>(i));
      break;
    }
  }
  Unlock();
  DWORD code = 0;
  if (GetExitCodeProcess(child.process, &code) && code == STILL_ACTIVE) {
    TerminateProcess(child.process, 1);
    WaitForSingleObject(child.process, 5000);
  }
  CloseHandle(child.process);
  child.process = nullptr;
  child.pid = 0;
}

void EndAllChildren() {
  Lock();
  for (HANDLE process : Running) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
  }
  Unlock();
}

Ran RunToEnd(const std::wstring &program, const std::wstring &arguments, DWORD timeoutMs) {
  Ran ran;
  static unsigned serial = 0;
  const std::wstring output = ScratchFile(L"output-" + std::to_wstring(++serial) + L".txt");
  if (output.empty()) {
    ran.why = "no scratch folder for the output";
    return ran;
  }
  Child child;
  ran.started = Start(&child, program, arguments, nullptr, output, &ran.why);
  if (ran.started) {
    ran.ended = WaitEnd(child, timeoutMs, &ran.exitCode);
    Close(child);
  }
  ran.output = ReadFileBytes(output);
  DeleteFileW(output.c_str());
  return ran;
}

}  // namespace kit
