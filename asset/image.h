// q9asset::Image: one picture, either RGBA pixels or compressed BCn blocks.
//
//   Image        the picture record
//   PixelBytes   its RGBA bytes: owned like a std::vector, or one read-only
//                buffer shared by many Images (copy on write)
//   BlockBytes   its compressed blocks: a std::vector of bytes that a size
//                alone grows without clearing
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace q9asset {

// Image::format values.
constexpr int kImageRgba = 0;
constexpr int kImageBc1 = 1;
constexpr int kImageBc2 = 2;
constexpr int kImageBc3 = 3;
constexpr int kImageBc7 = 7;

// The allocator of BlockBytes: elements a container adds without a value
// (resize(n), a vector made of a size alone) are left as the memory held
// them, not cleared. Storage that a read or an encoder fills whole right
// after costs no clearing pass, which for a level read from the page cache
// costs about as much as the read. Elements given a value (resize(n, 0),
// assign(n, 0), copies) are set as in any vector.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}  // NOLINT: converts like std::allocator
    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The compressed blocks of an Image. Only their maker grows them by a size
// alone, and only where it writes every byte before anyone reads.
using BlockBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

// The RGBA bytes of an Image. They are read and written with the calls of a
// std::vector<uint8_t>, and an Image normally owns them like one. Bytes made
// shared (share) are one read-only buffer that every copy of the Image
// holds: a loaded replacement picture handed to each raster that shows it
// costs no copy. Reading never copies. The first write through shared bytes
// (a non-const data(), [], begin(), resize, ..., or taking them as a
// non-const std::vector) copies them into this Image's own, so no writer
// ever changes another Image's pixels. A pointer read from shared bytes
// stays valid while another holder keeps the buffer, not across this
// Image's first write.
class PixelBytes {
public:
    using Vector = std::vector<uint8_t>;
    using value_type = uint8_t;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = uint8_t&;
    using const_reference = const uint8_t&;
    using pointer = uint8_t*;
    using const_pointer = const uint8_t*;
    using iterator = Vector::iterator;
    using const_iterator = Vector::const_iterator;

    PixelBytes() = default;
    PixelBytes(Vector v) : own_(std::move(v)) {}  // NOLINT: taken implicitly, like the vector it was
    PixelBytes(std::initializer_list<uint8_t> l) : own_(l) {}
    PixelBytes(size_type n, uint8_t v) : own_(n, v) {}
    PixelBytes& operator=(Vector v) {
        shared_.reset();
        own_ = std::move(v);
        return *this;
    }
    PixelBytes& operator=(std::initializer_list<uint8_t> l) {
        shared_.reset();
        own_ = l;
        return *this;
    }

    // Makes the bytes shared (no copy): copies of the Image made from now on
    // hold the same buffer, which lives while any of them holds it.
    std::shared_ptr<const Vector> share() {
        if (!shared_) shared_ = std::make_shared<Vector>(std::move(own_));
        own_ = Vector();
        return shared_;
    }
    bool is_shared() const { return shared_ != nullptr; }

    // Reading.
    const Vector& bytes() const { return shared_ ? *shared_ : own_; }
    operator const Vector&() const { return bytes(); }  // NOLINT: used where a vector is read
    size_type size() const { return bytes().size(); }
    bool empty() const { return bytes().empty(); }
    size_type capacity() const { return bytes().capacity(); }
    const uint8_t* data() const { return bytes().data(); }
    const uint8_t& operator[](size_type i) const { return bytes()[i]; }
    const uint8_t& at(size_type i) const { return bytes().at(i); }
    const uint8_t& front() const { return bytes().front(); }
    const uint8_t& back() const { return bytes().back(); }
    const_iterator begin() const { return bytes().begin(); }
    const_iterator end() const { return bytes().end(); }
    const_iterator cbegin() const { return bytes().cbegin(); }
    const_iterator cend() const { return bytes().cend(); }

    // Writing: these make shared bytes this Image's own first.
    Vector& own() {
        if (shared_) {
            own_ = *shared_;
            shared_.reset();
        }
        return own_;
    }
    operator Vector&() { return own(); }  // NOLINT: used where a vector is written
    uint8_t* data() { return own().data(); }
    uint8_t& operator[](size_type i) { return own()[i]; }
    uint8_t& at(size_type i) { return own().at(i); }
    uint8_t& front() { return own().front(); }
    uint8_t& back() { return own().back(); }
    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    void resize(size_type n) { own().resize(n); }
    void resize(size_type n, uint8_t v) { own().resize(n, v); }
    void reserve(size_type n) { own().reserve(n); }
    void shrink_to_fit() { own().shrink_to_fit(); }
    void push_back(uint8_t v) { own().push_back(v); }
    void pop_back() { own().pop_back(); }
    void clear() {
        shared_.reset();
        own_.clear();
    }
    void assign(size_type n, uint8_t v) {
        shared_.reset();
        own_.assign(n, v);
    }
    template <typename It>
    void assign(It first, It last) {
        Vector v(first, last);  // the range may lie in these very bytes
        *this = std::move(v);
    }
    void assign(std::initializer_list<uint8_t> l) { *this = l; }
    iterator insert(const_iterator at, uint8_t v) { return own().insert(at, v); }
    iterator insert(const_iterator at, size_type n, uint8_t v) { return own().insert(at, n, v); }
    iterator insert(const_iterator at, std::initializer_list<uint8_t> l) { return own().insert(at, l); }
    template <typename It>
    iterator insert(const_iterator at, It first, It last) {
        return own().insert(at, first, last);
    }
    iterator erase(const_iterator at) { return own().erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return own().erase(first, last); }
    void swap(PixelBytes& o) noexcept {
        own_.swap(o.own_);
        shared_.swap(o.shared_);
    }
    void swap(Vector& v) { own().swap(v); }

    friend bool operator==(const PixelBytes& a, const PixelBytes& b) { return a.bytes() == b.bytes(); }
    friend bool operator==(const PixelBytes& a, const Vector& b) { return a.bytes() == b; }

private:
    Vector own_;
    std::shared_ptr<const Vector> shared_;  // set: the bytes, read-only; own_ is then empty
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelBytes rgba;  // width * height * 4 bytes, rows from the top, R G B A
    int32_t format = kImageRgba;
    // The compressed blocks; copies of an Image share them, and they go with
    // the last Image that holds them. Empty for RGBA pictures.
    std::shared_ptr<const BlockBytes> blocks;
};

}  // namespace q9asset
