// The simulated machine as a whole: its one state and lock, fresh machines,
// the table that the simulation fills, fault injection and the call log.

#include "platform/sim/machine.h"

namespace sim {
namespace detail {

namespace {

// Blocks handed out before the last Reset and still held by their caller:
// freeing them later is no fault.
std::unordered_set<void *> &Retired() {
  static std::unordered_set<void *> retired;
  return retired;
}

// The end of the simulated process: the blocks its program let go of with a
// HeapFree that failed go with it; those its caller still holds (a text a
// test keeps past Reset) are retired, freed when the caller frees them.
void Fresh(Machine &m) {
  for (void *block : m.unfreed) {
    if (TakeBlock(m, block)) std::free(block);
  }
  for (void *block : m.blocks) Retired().insert(block);
  // The log's room is kept from one machine to the next, and the blocks':
  // a run logs some hundreds of calls, and growing the log anew each time
  // costs more than the run's own calls.
  std::vector<Entry> log = std::move(m.log);
  std::vector<void *> blocks = std::move(m.blocks);
  log.clear();
  blocks.clear();
  m = Machine{};
  m.log = std::move(log);
  m.blocks = std::move(blocks);
  FreshVolume(m);
}

}  // namespace

bool TakeBlock(Machine &m, void *block) {
  for (void *&b : m.blocks) {
    if (b == block) {
      b = m.blocks.back();
      m.blocks.pop_back();
      return true;
    }
  }
  return false;
}

bool IsBlock(const Machine &m, const void *block) {
  for (const void *b : m.blocks) {
    if (b == block) return true;
  }
  return false;
}

std::recursive_mutex &Lock() {
  static std::recursive_mutex lock;
  return lock;
}

Machine &M() {
  static Machine *machine = [] {
    auto *m = new Machine;
    Fresh(*m);
    return m;
  }();
  return *machine;
}

bool ForgetRetired(void *block) { return Retired().erase(block) != 0; }

int Index(Call call) { return static_cast<int>(call); }

// Counts the call; true when an injected fault makes it fail with `error`.
bool Faulted(Call call, std::uint32_t &error) {
  Machine &m = M();
  const int n = ++m.counts[Index(call)];
  for (const Fault &f : m.faults) {
    if (f.call == call && (n == f.at || (f.onward && n > f.at))) {
      error = f.error;
      return true;
    }
  }
  return false;
}

std::int64_t HandleValue(const void *h) {
  if (h == nullptr) return 0;
  if (h == OsInvalidHandle) return -1;
  return 1;
}

void Note(Call call, const char *text, std::uint32_t number, std::int64_t result) {
  Machine &m = M();
  Entry &e = m.log.emplace_back();
  e.call = call;
  if (text != nullptr) e.text = text;
  e.number = number;
  e.result = result;
  e.lastError = m.lastError;
}

void RunHooks(Call call) {
  Machine &m = M();
  const int n = m.counts[Index(call)];
  for (std::size_t i = 0; i < m.hooks.size(); ++i) {
    if (m.hooks[i].call != call || m.hooks[i].at != n) continue;
    // Taken off first: an action may make calls of its own.
    const std::function<void()> action = m.hooks[i].action;
    m.hooks.erase(m.hooks.begin() + static_cast<std::ptrdiff_t>(i));
    action();
    return;
  }
}

std::string Str(const char *s) { return s != nullptr ? s : ""; }

constexpr OsTable SimTable = {
#define OS_CALL(name, result, parameters) Sim##name,
#include "platform/oscalls.h"
#undef OS_CALL
};

}  // namespace detail

using namespace detail;

const char *CallName(Call call) {
  static const char *const names[] = {
#define OS_CALL(name, result, parameters) #name,
#include "platform/oscalls.h"
#undef OS_CALL
  };
  const int i = Index(call);
  return i >= 0 && i < Index(Call::Count) ? names[i] : "?";
}

void Reset() {
  Guard g(Lock());
  Fresh(M());
  Os = OsDefault;
}

namespace {

// Lists what is below `folder` into `out` from its place `n` on, each
// listed entry's text written over the one that stood there. `parent` is
// the place of the folder's own entry, or npos for a volume's root `root`.
// The share's root hangs below C:'s, under a name no path of C: reaches;
// its entries are listed as the share's.
void ListBelow(const Node &folder, std::size_t parent, const std::string &root, bool share,
               std::vector<Listed> &out, std::size_t &n) {
  for (const auto &child : folder.children) {
    if (!child->name.empty() && child->name[0] == '\\') {
      if (share && folder.parent == nullptr)
        ListBelow(*child, std::string::npos, child->name, share, out, n);
      continue;
    }
    if (n == out.size()) out.emplace_back();
    const std::size_t at = n++;
    Listed &l = out[at];
    const std::string &path = parent == std::string::npos ? root : out[parent].path;
    l.path.reserve(path.size() + 1 + child->name.size());
    l.path.assign(path).append(1, '\\').append(child->name);
    l.nameAt = path.size() + 1;
    l.attributes = child->attributes;
    if (child->IsFolder()) ListBelow(*child, at, root, share, out, n);
  }
}

}  // namespace

std::size_t Everything(std::vector<Listed> &out) {
  Guard g(Lock());
  std::size_t n = 0;
  ListBelow(*M().root, std::string::npos, "C:", M().share != Share::None, out, n);
  return n;
}

void FailCall(Call call, int nth, std::uint32_t error) {
  Guard g(Lock());
  M().faults.push_back({call, M().counts[Index(call)] + nth, false, error});
}

void FailCallsFrom(Call call, int nth, std::uint32_t error) {
  Guard g(Lock());
  M().faults.push_back({call, M().counts[Index(call)] + nth, true, error});
}

void AfterCall(Call call, int nth, std::function<void()> action) {
  Guard g(Lock());
  M().hooks.push_back({call, M().counts[Index(call)] + nth, std::move(action)});
}

int CallCount(Call call) {
  Guard g(Lock());
  return M().counts[Index(call)];
}

const std::vector<Entry> &Log() {
  Guard g(Lock());
  return M().log;
}

std::vector<Entry> LogOf(Call call) {
  Guard g(Lock());
  std::vector<Entry> entries;
  for (const Entry &e : M().log) {
    if (e.call == call) entries.push_back(e);
  }
  return entries;
}

std::vector<std::string> Trace() {
  Guard g(Lock());
  std::vector<std::string> names;
  for (const Entry &e : M().log) {
    switch (e.call) {
      case Call::SetErrorMode:
      case Call::SetLastError:
      case Call::GetLastError:
      case Call::HeapAlloc:
      case Call::HeapFree:
      case Call::IsDBCSLeadByteEx:
        break;
      default:
        names.push_back(CallName(e.call));
    }
  }
  return names;
}

void ClearLog() {
  Guard g(Lock());
  M().log.clear();
}

}  // namespace sim

const OsTable OsDefault = sim::detail::SimTable;
OsTable Os = sim::detail::SimTable;
