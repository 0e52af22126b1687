#pragma once
// A fixed-size array of objects that can be neither copied nor moved (the
// adaptive models), all built with the same constructor arguments. The
// elements sit in one block, in index order.
#include <cstdint>
#include <new>

template <class T>
class ObjectArray {
public:
    ObjectArray() = default;
    template <class... Args>
    explicit ObjectArray(uint32_t n, const Args&... args) {
        Build(n, args...);
    }
    ObjectArray(const ObjectArray&) = delete;
    ObjectArray& operator=(const ObjectArray&) = delete;
    ~ObjectArray() { Clear(); }

    // Replaces the contents by n fresh elements. If a constructor throws,
    // the elements built so far are destroyed and the array is left empty.
    template <class... Args>
    void Build(uint32_t n, const Args&... args) {
        Clear();
        items = static_cast<T*>(::operator new(sizeof(T) * (n ? n : 1)));
        try {
            for (; count < n; ++count) new (items + count) T(args...);
        } catch (...) {
            Clear();
            throw;
        }
    }

    // Replaces the contents by n elements, element i initialised from the
    // value make(i) returns (built in place, so T need not be movable).
    template <class F>
    void BuildEach(uint32_t n, F make) {
        Clear();
        items = static_cast<T*>(::operator new(sizeof(T) * (n ? n : 1)));
        try {
            for (; count < n; ++count) new (items + count) T(make(count));
        } catch (...) {
            Clear();
            throw;
        }
    }

    T& operator[](uint32_t i) { return items[i]; }
    const T& operator[](uint32_t i) const { return items[i]; }
    uint32_t Size() const { return count; }

private:
    void Clear() {
        while (count > 0) items[--count].~T();
        ::operator delete(items);
        items = nullptr;
    }

    T* items = nullptr;
    uint32_t count = 0;
};
