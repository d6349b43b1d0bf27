// A HID stack in memory: collections that can come and go, a log of written reports, and read
// channels fed by the test. Reads block like the real ones until a report, a stop or a failure.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "libs/crelink/hid_port.h"

namespace tw3::crelink::testing {

// One accepted write; refused ones leave no entry.
struct WrittenReport {
    std::u16string path;
    WriteMode mode;
    std::vector<uint8_t> bytes;
};

// One mutex and one condition variable cover all state, including each channel's stop flag.
// Deliver, Unplug and Stop wake the blocked reads, and each read then checks whether the change
// concerns it. Channels hold a reference to the port, so it must outlive them.
class FakeHidPort final : public HidPort {
public:
    void Add(const std::u16string& path, HidIdentity id) {
        std::lock_guard lock(mutex_);
        collections_.push_back({id, path});
    }
    void Unplug(const std::u16string& path) {
        std::lock_guard lock(mutex_);
        std::erase_if(collections_, [&](const HidCollection& c) { return c.path == path; });
        // Makes open channels on this path fail. The flag stays set, even after a new Add, until
        // OpenRead clears it; queued reports are kept.
        failed_[path] = true;
        changed_.notify_all();
    }
    void RefuseWrites(const std::u16string& path, bool refuse = true) {
        std::lock_guard lock(mutex_);
        refused_[path] = refuse;
    }
    int Enumerations() {
        std::lock_guard lock(mutex_);
        return enumerations_;
    }
    // Delivers a report to whichever reader has the collection open (or the next one to open it).
    void Deliver(const std::u16string& path, std::vector<uint8_t> report) {
        std::lock_guard lock(mutex_);
        pending_[path].push_back(std::move(report));
        changed_.notify_all();
    }
    std::vector<WrittenReport> Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    int OpenReaders() {
        std::lock_guard lock(mutex_);
        return openReaders_;
    }

    std::vector<HidCollection> Enumerate() override {
        std::lock_guard lock(mutex_);
        ++enumerations_;
        return collections_;
    }
    bool WriteReport(const HidCollection& c, WriteMode mode, const uint8_t* data, size_t length) override {
        std::lock_guard lock(mutex_);
        // A path that was never set reads as false, so writes are accepted by default.
        if (refused_[c.path]) return false;
        written_.push_back({c.path, mode, std::vector<uint8_t>(data, data + length)});
        return true;
    }
    std::unique_ptr<HidReadChannel> OpenRead(const HidCollection& c) override {
        std::lock_guard lock(mutex_);
        // Without this, a channel opened after a replug would fail at once because of the earlier
        // unplug.
        failed_[c.path] = false;
        ++openReaders_;
        return std::make_unique<Channel>(*this, c.path);
    }
    void Trace(const char*) override {}

private:
    class Channel final : public HidReadChannel {
    public:
        Channel(FakeHidPort& port, std::u16string path) : port_(port), path_(std::move(path)) {}
        ~Channel() override {
            std::lock_guard lock(port_.mutex_);
            // The count therefore follows the lifetime of channel objects, whether or not a thread
            // is inside Read.
            --port_.openReaders_;
        }
        ReadOutcome Read(std::vector<uint8_t>& report) override {
            std::unique_lock lock(port_.mutex_);
            // The reference stays valid during the wait, because adding other paths to a std::map
            // does not move existing entries.
            auto& queue = port_.pending_[path_];
            port_.changed_.wait(lock, [&] { return stopped_ || port_.failed_[path_] || !queue.empty(); });
            // Stop comes before failure, and failure before reports, so a stopped or failed
            // channel leaves queued reports for the next reader.
            if (stopped_) return ReadOutcome::Stopped;
            if (port_.failed_[path_]) return ReadOutcome::Failed;
            report = std::move(queue.front());
            queue.pop_front();
            return ReadOutcome::Report;
        }
        void Stop() override {
            std::lock_guard lock(port_.mutex_);
            stopped_ = true;
            // All channels share this condition variable, so waking just one thread could wake the
            // wrong reader.
            port_.changed_.notify_all();
        }

    private:
        FakeHidPort& port_;
        std::u16string path_;
        bool stopped_ = false;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HidCollection> collections_;
    std::vector<WrittenReport> written_;
    std::map<std::u16string, std::deque<std::vector<uint8_t>>> pending_;
    std::map<std::u16string, bool> failed_;
    std::map<std::u16string, bool> refused_;
    int openReaders_ = 0;
    int enumerations_ = 0;
};

} // namespace tw3::crelink::testing
