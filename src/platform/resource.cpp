// The process-wide registry of module resources: keys, registration and reading.
#include "vexo/platform/resource.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/alloc_boundary.h"
#include "vexo/core/thread_annotations.h"

namespace vexo::platform {

// Holds named blocks of bytes in memory, filed under a module handle, a name and a type.
// Registration copies the caller's bytes into a shared vector, and lookups bring name and type to
// the same key form before searching. One mutex guards both maps, but a lookup holds it just for
// the search and returns a shared pointer, so sizes and bytes are read after it is released. A
// module handle is the address of a tag kept in the registry and serves here as a part of the key.
struct ModuleTag {
    std::string name;
};

namespace {

// "#<number>", appended in place (a "+" of temporaries makes GCC 12 warn in Release).
std::string NumberKey(unsigned long v) {
    std::string key = "#";
    key += std::to_string(v);
    return key;
}

// A name or type as a key: "#<number>" for integers, the upper-cased string otherwise
// (string names compare case-insensitively; "#12" spelled as a string is the integer 12).
std::string KeyPart(const char* p) {
    // Must come first: for an integer resource the pointer value is the number itself and can't be
    // read as a string.
    if (IsIntResource(p)) {
        return NumberKey(reinterpret_cast<uintptr_t>(p));
    }
    std::string s(p);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    // The length limit leaves at most five digits, so std::stoul can't overflow. "#0012" is
    // rebuilt as "#12", the key of integer 12, while "#70000" exceeds 0xFFFF and stays a string.
    if (s.size() > 1 && s[0] == '#' && s.find_first_not_of("0123456789", 1) == std::string::npos &&
        s.size() <= 6) {
        unsigned long v = std::stoul(s.substr(1));
        if (v <= 0xFFFF) {
            return NumberKey(v);
        }
    }
    return s;
}

struct Registry {
    CMutex mutex;
    // Modules by name; the program's own module for null handles.
    std::map<std::string, std::unique_ptr<ModuleTag>> modules VEXO_GUARDED_BY(mutex);
    // The byte vectors are shared and const, so replacing or erasing an entry leaves a reader that
    // already found it with intact data.
    std::map<std::tuple<const ModuleTag*, std::string, std::string>,
             std::shared_ptr<const std::vector<uint8_t>>>
        entries VEXO_GUARDED_BY(mutex);
};

Registry& Reg() {
    static Registry* r = new Registry;  // never destroyed: usable during static teardown
    return *r;
}

// Null is refused before anything is dereferenced, which also rules out integer 0, and an empty
// string is no key either.
bool ValidKeyPart(const char* p) {
    return p && (IsIntResource(p) ? p != nullptr : *p != 0);
}

std::shared_ptr<const std::vector<uint8_t>> Find(ModuleHandle m, const char* name,
                                                 const char* type) {
    if (!ValidKeyPart(name) || !ValidKeyPart(type)) {
        return nullptr;
    }
    Registry& r = Reg();
    // Building the key allocates strings, so it is done before taking the lock; callers catch the
    // std::bad_alloc it may throw.
    auto key = std::make_tuple(static_cast<const ModuleTag*>(m), KeyPart(name), KeyPart(type));
    CLockGuard lock(r.mutex);
    auto it = r.entries.find(key);
    return it == r.entries.end() ? nullptr : it->second;
}

}  // namespace

ModuleHandle GetModuleByName(const char* name) {
    // Out of memory: null, as for a bad name.
    return core::OnBadAlloc(ModuleHandle{}, [&]() -> ModuleHandle {
        if (!name || !*name) {
            return nullptr;
        }
        Registry& r = Reg();
        CLockGuard lock(r.mutex);
        // Indexing inserts an empty slot for a new name. If the tag can't be allocated the slot
        // stays null, and the next call with that name tries again. Module names keep their case,
        // unlike resource names.
        auto& slot = r.modules[name];
        if (!slot) {
            slot.reset(new (std::nothrow) ModuleTag{name});
        }
        return slot.get();
    });
}

bool RegisterResource(ModuleHandle module, const char* name, const char* type, const void* data,
                      size_t size) {
    if (!ValidKeyPart(name) || !ValidKeyPart(type) || !data || size == 0 ||
        size > kMaxResourceBytes) {
        return false;
    }
    std::shared_ptr<std::vector<uint8_t>> bytes;
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes = std::make_shared<std::vector<uint8_t>>(p, p + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return core::OnBadAlloc(false, [&] {
        Registry& r = Reg();
        auto key =
            std::make_tuple(static_cast<const ModuleTag*>(module), KeyPart(name), KeyPart(type));
        CLockGuard lock(r.mutex);
        // A second registration under the same key replaces the first.
        r.entries[key] = std::move(bytes);
        return true;
    });
}

bool UnregisterResource(ModuleHandle module, const char* name, const char* type) {
    return core::OnBadAlloc(false, [&] {
        if (!ValidKeyPart(name) || !ValidKeyPart(type)) {
            return false;
        }
        Registry& r = Reg();
        auto key =
            std::make_tuple(static_cast<const ModuleTag*>(module), KeyPart(name), KeyPart(type));
        CLockGuard lock(r.mutex);
        return r.entries.erase(key) > 0;
    });
}

bool FindResourceSize(ModuleHandle module, const char* name, const char* type, size_t* size) {
    return core::OnBadAlloc(false, [&] {
        // The shared pointer keeps the bytes alive even if another thread unregisters the resource
        // now.
        auto e = Find(module, name, type);
        if (!e || !size) {
            return false;
        }
        *size = e->size();
        return true;
    });
}

bool CopyResource(ModuleHandle module, const char* name, const char* type, void* buffer,
                  size_t capacity, size_t* copied) {
    return core::OnBadAlloc(false, [&] {
        auto e = Find(module, name, type);
        // A short buffer is refused outright, never partly filled, and *copied is left untouched.
        if (!e || !buffer || capacity < e->size()) {
            return false;
        }
        std::memcpy(buffer, e->data(), e->size());
        if (copied) {
            *copied = e->size();
        }
        return true;
    });
}

}  // namespace vexo::platform
