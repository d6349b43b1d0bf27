#include "client/profiles/memory_stores.h"

#include <algorithm>
#include <cstring>

namespace tw3 {

std::optional<std::u16string> MemorySettingsStore::ReadString(std::u16string_view name) {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool MemorySettingsStore::WriteString(std::u16string_view name, std::u16string_view value) {
    values[std::u16string(name)] = std::u16string(value);
    ++writes;
    return true;
}

namespace {

class MemoryReader final : public FileReader {
public:
    MemoryReader(const std::vector<uint8_t>& bytes, std::optional<uint64_t> size) : bytes_(bytes), size_(size) {}
    uint64_t Size() override { return size_.value_or(bytes_.size()); }
    size_t Read(uint8_t* out, size_t count) override {
        const size_t n = std::min(count, bytes_.size() - at_);
        if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::optional<uint64_t> size_;
    size_t at_ = 0;
};

class MemoryWriter final : public FileWriter {
public:
    MemoryWriter(MemoryFileSystem& fs, Path path) : fs_(fs), path_(std::move(path)) {}
    bool Write(const uint8_t* data, size_t count) override {
        if (fs_.failAt == MemoryFileSystem::Step::Write) return fs_.Fail();
        auto& file = fs_.files[path_];
        file.insert(file.end(), data, data + count);
        return true;
    }
    bool Flush() override { return fs_.failAt != MemoryFileSystem::Step::Flush || fs_.Fail(); }
    bool Close() override { return fs_.failAt != MemoryFileSystem::Step::Close || fs_.Fail(); }

private:
    MemoryFileSystem& fs_;
    Path path_;
};

} // namespace

bool MemoryFileSystem::Exists(const Path& path) { return files.count(path) != 0; }

std::unique_ptr<FileReader> MemoryFileSystem::OpenForUpdate(const Path& path) {
    if (readOnly.count(path)) return nullptr;
    return OpenForReading(path);
}

std::unique_ptr<FileReader> MemoryFileSystem::OpenForReading(const Path& path) {
    const auto it = files.find(path);
    if (it == files.end() || unreadable.count(path)) return nullptr;
    const auto apparent = apparentSizes.find(path);
    return std::make_unique<MemoryReader>(
        it->second, apparent == apparentSizes.end() ? std::nullopt : std::optional<uint64_t>(apparent->second));
}

std::unique_ptr<FileWriter> MemoryFileSystem::CreateTempBeside(const Path& target, Path* tempPath) {
    if (failAt == Step::Create) {
        Fail();
        return nullptr;
    }
    Path temp;
    do {
        temp = TempFileName(target, processIdOfThis, tempCounter++);
    } while (files.count(temp));
    files[temp];
    *tempPath = temp;
    return std::make_unique<MemoryWriter>(*this, temp);
}

std::vector<Path> MemoryFileSystem::TempFilesBeside(const Path& target) {
    std::vector<Path> found;
    // The map is sorted, so names with this prefix lie together and the first one without it ends
    // the search. The bare prefix is skipped.
    const Path prefix = target + u".~";
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        if (it->first.size() > prefix.size()) found.push_back(it->first);
    }
    return found;
}

bool MemoryFileSystem::Replace(const Path& from, const Path& to) {
    if (heldReplaces > 0) {
        --heldReplaces;
        lastError = FileError::InUse;
        return false;
    }
    if (failAt == Step::Replace) return Fail();
    if (readOnly.count(to) || unreadable.count(to) || unreadable.count(from) || !files.count(from)) {
        lastError = readOnly.count(to) ? FileError::AccessDenied : FileError::Unknown;
        return false;
    }
    files[to] = std::move(files[from]);
    files.erase(from);
    const auto apparent = apparentSizes.find(from);
    if (apparent != apparentSizes.end()) {
        apparentSizes[to] = apparent->second;
        apparentSizes.erase(from);
    }
    return true;
}

bool MemoryFileSystem::Copy(const Path& from, const Path& to) {
    if (failAt == Step::Copy || unreadable.count(from) || !files.count(from)) return false;
    files[to] = files[from];
    return true;
}

std::unique_ptr<FileWriter> MemoryFileSystem::OpenForRewrite(const Path& path) {
    if (!files.count(path) || readOnly.count(path) || unreadable.count(path)) return nullptr;
    files[path].clear();
    apparentSizes.erase(path);
    return std::make_unique<MemoryWriter>(*this, path);
}

bool MemoryFileSystem::Remove(const Path& path) { return files.erase(path) != 0; }

} // namespace tw3
