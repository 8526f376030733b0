// SettingsMap: the estimator's setting maps, a std::unordered_map that counts the changes which can
// free or re-key its nodes. The frame's settings are bound to the entries of their names and bound
// again when the count moves: an unordered_map moves no node on insertion or rehash, so only those
// changes can leave a bound entry behind. (The easing's record of its settled targets takes the same
// count to know that the targets kept their names.)
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvelin {

// A generation never handed out before in this process: a map made later at a dropped map's address
// starts at a generation that no binding to the dropped one carries.
uint64_t newSettingsMapGeneration() noexcept;

// Every change that can remove a node or give one another key takes a new generation: clear, erase,
// extract, merge (on the map merged from), swap, every assignment (libstdc++'s copy assignment reuses
// the nodes under other keys), and construction. Writing a value in place (operator[], find()->second)
// and inserting leave it. The count only sees changes made through this type: the maps are never
// changed through a reference to std::unordered_map, nor as the argument of a plain map's swap or
// merge, which would bypass it.
template <class T>
class SettingsMap : public std::unordered_map<std::string, T> {
public:
    using Base = std::unordered_map<std::string, T>;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::key_type;
    using typename Base::node_type;
    using typename Base::size_type;
    using typename Base::value_type;

    SettingsMap() = default;
    SettingsMap(std::initializer_list<value_type> values) : Base(values) {}
    SettingsMap(const Base& other) : Base(other) {}
    SettingsMap(Base&& other) : Base(std::move(other)) {}
    SettingsMap(const SettingsMap& other) : Base(other) {}
    SettingsMap(SettingsMap&& other) noexcept : Base(std::move(other)) { other.changed(); }

    SettingsMap& operator=(const SettingsMap& other) { return assign(other); }
    SettingsMap& operator=(SettingsMap&& other) noexcept {
        Base::operator=(std::move(other));
        other.changed();
        changed();
        return *this;
    }
    SettingsMap& operator=(const Base& other) { return assign(other); }
    SettingsMap& operator=(Base&& other) {
        Base::operator=(std::move(other));
        changed();
        return *this;
    }
    SettingsMap& operator=(std::initializer_list<value_type> values) {
        Base::operator=(values);
        changed();
        return *this;
    }

    void clear() noexcept {
        Base::clear();
        changed();
    }
    iterator erase(const_iterator at) {
        changed();
        return Base::erase(at);
    }
    iterator erase(const_iterator first, const_iterator last) {
        changed();
        return Base::erase(first, last);
    }
    size_type erase(const key_type& key) {
        changed();
        return Base::erase(key);
    }
    node_type extract(const_iterator at) {
        changed();
        return Base::extract(at);
    }
    node_type extract(const key_type& key) {
        changed();
        return Base::extract(key);
    }
    void merge(SettingsMap& source) {
        Base::merge(static_cast<Base&>(source));
        source.changed();
    }
    void merge(SettingsMap&& source) { merge(source); }
    void merge(Base& source) { Base::merge(source); }
    void merge(Base&& source) { Base::merge(source); }
    void swap(SettingsMap& other) noexcept {
        Base::swap(other);
        other.changed();
        changed();
    }
    void swap(Base& other) noexcept {
        Base::swap(other);
        changed();
    }

    uint64_t generation() const { return generation_; }

private:
    SettingsMap& assign(const Base& other) {
        Base::operator=(other);
        changed();
        return *this;
    }
    void changed() { generation_ = newSettingsMapGeneration(); }

    uint64_t generation_ = newSettingsMapGeneration();
};

template <class T>
void swap(SettingsMap<T>& a, SettingsMap<T>& b) noexcept {
    a.swap(b);
}
template <class T>
void swap(SettingsMap<T>& a, typename SettingsMap<T>::Base& b) noexcept {
    a.swap(b);
}
template <class T>
void swap(typename SettingsMap<T>::Base& a, SettingsMap<T>& b) noexcept {
    b.swap(a);
}

}  // namespace quorvelin
