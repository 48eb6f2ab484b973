// Memory for passwords, key strings, movie keys and key schedules: locked in RAM so it never
// reaches swap, left out of core dumps, and overwritten when freed. Small blocks share pages
// of one size class; the pages stay mapped for the life of the process. Where the lock limit
// (RLIMIT_MEMLOCK) is too low the memory still works, unlocked, and one line on stderr says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// n bytes of zeroed secure memory; throws std::bad_alloc when the OS has none.
void* SecureAlloc(size_t n);
// Overwrites the n bytes (the size they were allocated with) and returns them to the pool.
void SecureFree(void* p, size_t n) noexcept;

// Clears the calling thread's vector registers (all of xmm/ymm/zmm). Code that moved key bytes
// through them (AES round keys, a key's copy, a hash of the key) calls this last: a thread's
// registers are saved into a core dump, and nothing else overwrites them while it waits.
void WipeVectorRegisters() noexcept;

// The standard allocator interface over SecureAlloc, for containers of secrets.
template <class T>
struct SecureAllocator {
    using value_type = T;
    SecureAllocator() = default;
    template <class U>
    SecureAllocator(const SecureAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(SecureAlloc(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { SecureFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const SecureAllocator<U>&) const {
        return true;
    }
};

// A fixed-size secret (a key schedule) in secure memory. Copies get their own block.
template <class T>
class SecureBox {
public:
    SecureBox() : p_(new (SecureAlloc(sizeof(T))) T{}) {}
    SecureBox(const SecureBox& o) : SecureBox() {
        *p_ = *o.p_;
        WipeVectorRegisters();
    }
    SecureBox& operator=(const SecureBox& o) {
        *p_ = *o.p_;
        WipeVectorRegisters();
        return *this;
    }
    ~SecureBox() {
        p_->~T();
        SecureFree(p_, sizeof(T));
    }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_; }
    const T* operator->() const { return p_; }

private:
    T* p_;
};

// Bytes of a secret: a password's key bytes, a key string. A copy lives in secure memory too;
// growing moves the bytes to a new block and overwrites the old one.
class SecureBytes : public std::vector<uint8_t, SecureAllocator<uint8_t>> {
public:
    using vector::vector;
    SecureBytes() = default;
    // From text that is no secret (a test's password) or one that is blanked right after.
    SecureBytes(std::string_view bytes) : vector(bytes.begin(), bytes.end()) {}
    SecureBytes(const char* bytes) : SecureBytes(std::string_view(bytes)) {}
    SecureBytes(const std::string& bytes) : SecureBytes(std::string_view(bytes)) {}
};

// A password as typed (UTF-16), as the password queue keeps it.
using SecureText = std::vector<char16_t, SecureAllocator<char16_t>>;

// N key bytes in secure memory, used like the std::array it holds.
template <size_t N>
class SecureArray {
public:
    using Array = std::array<uint8_t, N>;
    using value_type = uint8_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    SecureArray() = default;
    SecureArray(const Array& a) {
        *box_ = a;
        WipeVectorRegisters();
    }
    SecureArray& operator=(const Array& a) {
        *box_ = a;
        WipeVectorRegisters();
        return *this;
    }
    uint8_t* data() { return box_->data(); }
    const uint8_t* data() const { return box_->data(); }
    static constexpr size_t size() { return N; }
    uint8_t& operator[](size_t k) { return (*box_)[k]; }
    uint8_t operator[](size_t k) const { return (*box_)[k]; }
    iterator begin() { return data(); }
    iterator end() { return data() + N; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + N; }
    operator const Array&() const { return *box_; }
    operator std::span<const uint8_t, N>() const { return *box_; }
    bool operator==(const SecureArray& o) const { return *box_ == *o.box_; }
    bool operator==(const Array& a) const { return *box_ == a; }

private:
    SecureBox<Array> box_;
};

} // namespace hv
