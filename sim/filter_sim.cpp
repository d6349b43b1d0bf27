#include "sim/filter_sim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "common/bytes.h"
#include "common/protocol.h"
#include "keycodes/key_tables.h"

namespace tw3::sim {

using namespace tw3::engine;

PassedKey PassedKeyOf(uint16_t makeCode, uint16_t flags) noexcept {
    PassedKey key;
    key.scan = makeCode;
    key.extended = (flags & kStrokeE0) != 0;
    key.release = (flags & kStrokeBreak) != 0;
    key.vk = ClientKeyRow(KeyCodeOfStroke(KeyStroke{makeCode, flags})).virtualKey;
    // Pause arrives as E1 1D; the system takes it as its own scan code 0x45.
    if (KeyCodeOfStroke(KeyStroke{makeCode, flags}) == 0x045) key.scan = 0x45;
    return key;
}

// Handles are opened on first use, so zero means there is nothing to close. No lock is taken:
// other threads must be done with the simulator by now.
FilterSimulator::~FilterSimulator() {
    for (Handle h : keyEvents_)
        if (h) events_.CloseEvent(h);
    if (attachEvent_) events_.CloseEvent(attachEvent_);
}

uint64_t FilterSimulator::OpenConnection() {
    std::lock_guard<std::mutex> guard(lock_);
    return ++lastConnection_;
}

void FilterSimulator::CloseConnection(uint64_t connection) {
    std::lock_guard<std::mutex> guard(lock_);
    if (connection == 0 || !hasTable_ || tableOwner_ != connection) return;
    hasTable_ = false;
    tableOwner_ = 0;
    ++counters_.withdrawnOnClose;
}

PipeAnswer FilterSimulator::Serve(const PipeRequest& request, uint64_t connection) {
    std::lock_guard<std::mutex> guard(lock_);
    PipeAnswer answer;
    if (request.code == kIoctlCommandPrefix) {
        answer.ok = request.in.size() == sizeof kCommandPrefix &&
                    std::memcmp(request.in.data(), kCommandPrefix, sizeof kCommandPrefix) == 0;
        prefixAccepted_ = answer.ok;
        return answer;
    }
    // Every other command is taken only right after an accepted prefix.
    const bool prefixed = prefixAccepted_;
    prefixAccepted_ = false;
    if (!prefixed) return answer;
    if (request.code == kIoctlSetKeyTable) {
        if (request.in.empty()) {
            hasTable_ = false;
            answer.ok = true;
        } else if (request.in.size() == sizeof table_) {
            std::memcpy(&table_, request.in.data(), sizeof table_);
            hasTable_ = true;
            answer.ok = true;
        }
        if (answer.ok) tableOwner_ = hasTable_ ? connection : 0;
        if (answer.ok) ++counters_.tables;
    } else if (request.code == kIoctlAttachQuery) {
        if (request.in.size() == 8 && request.outCapacity >= 4) {
            answer.ok = true;
            answer.out.resize(4);
            WriteLe32(answer.out.data(), static_cast<uint32_t>(attachState_));
        }
    }
    return answer;
}

// Still signalled: the client has not taken it yet. Only events this simulator signalled and has
// not since seen taken are looked at, both in one wait: the look takes the signal, so it is given back.
bool FilterSimulator::Pending(int entry, int pair) noexcept {
    Handle handles[2];
    int entries[2];
    int count = 0;
    for (int n : {entry, pair})
        if (unseen_[n]) handles[count] = keyEvents_[n], entries[count++] = n;
    if (count == 0) return false;
    const int r = events_.WaitAny(handles, count, 0);
    if (r >= 0 && r < count) {
        events_.SetEvent(handles[r]);
        return true;
    }
    if (r == engine::kWaitTimedOut)
        for (int i = 0; i < count; ++i) unseen_[entries[i]] = false;
    return false;
}

FilterSimulator::StrokeResult FilterSimulator::Stroke(uint16_t makeCode, uint16_t flags) {
    StrokeResult result;
    int entry = -1, pairEntry = -1;
    Handle event = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++counters_.strokes;
        for (int n = 0; hasTable_ && n < kKeyEventCount; ++n) {
            const DriverKeyEntry& e = table_.entries[n];
            if (e.makeCode != makeCode || e.flags != flags) continue;
            result.dropped = e.disposition == kDispositionDrop;
            if (e.notify == kNotifySignal) {
                // The handle in the table belongs to the client's process; open the event by name.
                if (!keyEvents_[n]) keyEvents_[n] = events_.CreateNamedEvent(KeyEventName(n));
                const int other = (n + kBindableKeyCount) % kKeyEventCount;
                if (!keyEvents_[other]) keyEvents_[other] = events_.CreateNamedEvent(KeyEventName(other));
                entry = n;
                pairEntry = other;
                event = keyEvents_[n];
            }
            break;
        }
        ++(result.dropped ? counters_.dropped : counters_.passed);
    }
    if (event) {
        // A finger cannot strike a key again before the client has taken its last change: one
        // event signal cannot carry two, so the stroke waits (a bounded while) for it to be taken.
        std::lock_guard<std::mutex> signalling(signalLock_);
        for (int waited = 0; waited < kPendingWaitMs && Pending(entry, pairEntry); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unseen_[entry] = true;
        events_.SetEvent(event);
        result.signalled = entry;
        std::lock_guard<std::mutex> guard(lock_);
        ++counters_.signalled;
    }
    // Outside the lock: input may take a while to be taken, and the pipe's requests must not wait.
    if (!result.dropped && passed_) passed_->Pass(PassedKeyOf(makeCode, flags));
    return result;
}

void FilterSimulator::SetAttachState(int32_t state) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored before the event is set, so a client woken by it that asks at once gets the new
    // state.
    attachState_ = state;
    if (!attachEvent_) attachEvent_ = events_.CreateNamedEvent(AttachEventName());
    if (attachEvent_) events_.SetEvent(attachEvent_);
}

int32_t FilterSimulator::AttachState() {
    std::lock_guard<std::mutex> guard(lock_);
    return attachState_;
}

FilterSimulator::Counters FilterSimulator::GetCounters() {
    std::lock_guard<std::mutex> guard(lock_);
    return counters_;
}

bool FilterSimulator::HasTable() {
    std::lock_guard<std::mutex> guard(lock_);
    return hasTable_;
}

DriverKeyTable FilterSimulator::Table() {
    std::lock_guard<std::mutex> guard(lock_);
    return table_;
}

void ServeFrames(FilterSimulator& sim, const std::function<bool(void*, size_t)>& read,
                 const std::function<bool(const void*, size_t)>& write, uint64_t connection) {
    for (;;) {
        uint8_t header[kPipeRequestHeader];
        if (!read(header, sizeof header)) return;
        PipeRequest request;
        uint32_t inLength = 0;
        if (!DecodePipeRequestHeader(header, request.code, inLength, request.outCapacity)) return;
        request.in.resize(inLength);
        if (inLength && !read(request.in.data(), inLength)) return;
        PipeAnswer answer = sim.Serve(request, connection);
        if (answer.out.size() > request.outCapacity) answer = PipeAnswer{};
        const std::vector<uint8_t> bytes = EncodePipeAnswer(answer);
        if (!write(bytes.data(), bytes.size())) return;
    }
}

std::string RunFilterCommand(const std::string& line, FilterSimulator& sim) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "error empty command";
    const std::string& command = words[0];
    const size_t arguments = words.size() - 1;
    // A number that is all digits (decimal or 0x hex) and fits; anything else is refused.
    auto number = [](const std::string& text, long long min, long long max, long long& value) {
        if (text.empty() || text.size() > 12) return false;
        char* end = nullptr;
        value = std::strtoll(text.c_str(), &end, 0);
        return *end == '\0' && (text[0] != '-' || min < 0) && value >= min && value <= max;
    };
    if (command == "ping" && arguments == 0) return "ok";
    if (command == "stroke" && arguments == 2) {
        long long make = 0, flags = 0;
        if (!number(words[1], 0, 0xFFFF, make) || !number(words[2], 0, 0xFFFF, flags))
            return "error stroke wants MAKE FLAGS, each 0..0xffff";
        const auto r = sim.Stroke(static_cast<uint16_t>(make), static_cast<uint16_t>(flags));
        std::string answer = r.dropped ? "dropped" : "passed";
        if (r.signalled >= 0) answer += " signalled " + std::to_string(r.signalled);
        return answer;
    }
    if (command == "attach" && arguments == 1) {
        long long state = 0;
        if (!number(words[1], -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL, state)) return "error attach wants a 32-bit number";
        sim.SetAttachState(static_cast<int32_t>(state));
        return "ok";
    }
    if (command == "status" && arguments == 0) {
        const FilterSimulator::Counters c = sim.GetCounters();
        return "ok table=" + std::string(sim.HasTable() ? "1" : "0") + " attach=" + std::to_string(sim.AttachState()) +
               " strokes=" + std::to_string(c.strokes) + " passed=" + std::to_string(c.passed) +
               " dropped=" + std::to_string(c.dropped) + " signalled=" + std::to_string(c.signalled) +
               " tables=" + std::to_string(c.tables) + " withdrawn=" + std::to_string(c.withdrawnOnClose);
    }
    if (command == "table" && arguments == 0) {
        const DriverKeyTable t = sim.Table();
        std::string out;
        char row[64];
        for (int n = 0; n < kKeyEventCount; ++n) {
            const DriverKeyEntry& e = t.entries[n];
            std::snprintf(row, sizeof row, "%s%x %x %x %x %x", n ? "\n" : "", n, e.notify, e.disposition, e.makeCode,
                          e.flags);
            out += row;
        }
        return out;
    }
    for (const char* known : {"ping", "stroke", "attach", "status", "table"})
        if (command == known) return "error wrong number of arguments for " + command;
    return "error unknown command: " + command.substr(0, 32);
}

bool SimulatedTransport::Open() noexcept {
    if (!present) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!connection_) connection_ = sim_.OpenConnection();
    return true;
}

void SimulatedTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (connection_) sim_.CloseConnection(connection_);
    connection_ = 0;
}

bool SimulatedTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    const std::vector<uint8_t> frame = EncodePipeRequest(code, in, inLength, outCapacity);
    size_t readAt = 0;
    std::vector<uint8_t> answer;
    uint64_t connection = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connection = connection_;
    }
    ServeFrames(
        sim_,
        [&](void* buffer, size_t length) {
            if (frame.size() - readAt < length) return false;
            std::memcpy(buffer, frame.data() + readAt, length);
            readAt += length;
            return true;
        },
        [&](const void* bytes, size_t length) {
            answer.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
            return true;
        },
        connection);
    bool ok = false;
    uint32_t length = 0;
    if (answer.size() < kPipeAnswerHeader || !DecodePipeAnswerHeader(answer.data(), ok, length)) return false;
    if (length > outCapacity || answer.size() != kPipeAnswerHeader + length) return false;
    if (length) std::memcpy(out, answer.data() + kPipeAnswerHeader, length);
    if (outLength) *outLength = length;
    return ok;
}

} // namespace tw3::sim
