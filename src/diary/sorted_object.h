// The members of a JSON object, kept in one array sorted by key.
//
// It behaves as std::map does for JSON objects (keys in byte order, one
// value per key, emplace keeps the first value, operator[] adds), but the
// members of an object lie side by side in one allocation: a diary of many
// small objects is parsed with a tenth of the allocations, takes about half
// the memory and is searched without chasing pointers. A file the store
// wrote has its keys in order already, so each member is appended at the
// end. Unlike std::map, adding or removing a member moves the others:
// references into an object are kept only while no member is added to it
// or removed from it.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace filmwick {

// The keys are not const, unlike std::map's, so that members move (and do
// not copy) when the array grows; nothing may change a key in place.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class IgnoredAllocator = std::allocator<std::pair<const Key, T>>>
struct SortedObject : std::vector<std::pair<Key, T>> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<Key, T>>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::less<>;

    SortedObject() noexcept = default;
    template <class It>
    SortedObject(It first, It last) {
        insert(first, last);
    }
    SortedObject(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }

    template <class K>
    iterator find(const K& key) {
        auto at = lower(key);
        return at != this->end() && !key_compare{}(key, at->first) ? at : this->end();
    }
    template <class K>
    const_iterator find(const K& key) const {
        return const_cast<SortedObject*>(this)->find(key);
    }
    template <class K>
    size_type count(const K& key) const {
        return find(key) == this->end() ? 0 : 1;
    }

    template <class K>
    T& at(const K& key) {
        auto found = find(key);
        if (found == this->end()) throw std::out_of_range("key not found");
        return found->second;
    }
    template <class K>
    const T& at(const K& key) const {
        return const_cast<SortedObject*>(this)->at(key);
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    const T& operator[](const K& key) const {
        return at(key);
    }

    // Adds the member unless the key is there already, as std::map does.
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        if (this->empty() || key_compare{}(this->back().first, key)) {
            Container::emplace_back(std::forward<K>(key), std::forward<V>(value));
            return {std::prev(this->end()), true};
        }
        auto at = lower(key);
        if (!key_compare{}(key, at->first)) return {at, false};
        return {Container::emplace(at, std::forward<K>(key), std::forward<V>(value)), true};
    }

    // Adds a member whose key is known to come after every key there, as
    // when a reader has seen the keys in order: nothing is compared.
    template <class K, class V>
    void append_in_order(K&& key, V&& value) {
        Container::emplace_back(std::forward<K>(key), std::forward<V>(value));
    }

    template <class Member>
    std::pair<iterator, bool> insert(Member&& member) {
        return emplace(std::forward<Member>(member).first, std::forward<Member>(member).second);
    }
    template <class It>
        requires std::input_iterator<It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }

    template <class K>
        requires(!std::is_convertible_v<K, const_iterator>)
    size_type erase(const K& key) {
        auto found = find(key);
        if (found == this->end()) return 0;
        erase(found);
        return 1;
    }
    iterator erase(iterator position) { return erase(position, std::next(position)); }
    iterator erase(iterator first, iterator last) { return Container::erase(first, last); }

private:
    template <class K>
    iterator lower(const K& key) {
        return std::lower_bound(this->begin(), this->end(), key,
                                [](const value_type& member, const K& wanted) {
                                    return key_compare{}(member.first, wanted);
                                });
    }
};

}  // namespace filmwick
