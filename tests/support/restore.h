#pragma once
// Guards that put the program's global state back when they leave their scope: a
// test that sets a flag, a setting, a folder or a hook leaves it as it found it,
// also when a fatal assertion or an exception ends the test early.
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/parameter.h"

namespace clv::test {

template <typename Place>
struct RestoreTraits {
    using Value = Place;
    static Value get(const Place& place) { return place; }
    static void set(Place& place, Value value) { place = std::move(value); }
};

template <typename T>
struct RestoreTraits<std::atomic<T>> {
    using Value = T;
    static Value get(const std::atomic<T>& place) { return place.load(); }
    static void set(std::atomic<T>& place, Value value) { place.store(value); }
};

template <typename T>
struct RestoreTraits<ParamValue<T>> {
    using Value = T;
    static Value get(const ParamValue<T>& place) { return place.get(); }
    static void set(ParamValue<T>& place, Value value) { place = std::move(value); }
};

// The place as it was; with a value, set to it meanwhile.
template <typename Place>
class Restore {
    using Traits = RestoreTraits<Place>;

public:
    explicit Restore(Place& place) : place_(place), saved_(Traits::get(place)) {}
    Restore(Place& place, std::type_identity_t<typename Traits::Value> value) : Restore(place) {
        Traits::set(place_, std::move(value));
    }
    ~Restore() { Traits::set(place_, std::move(saved_)); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    Place& place_;
    typename Traits::Value saved_;
};

// Runs `undo` when it leaves its scope: for state that is set and cleared through
// calls (a hook, a list the test filled).
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~AtScopeEnd() {
        if (undo_) undo_();
    }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> undo_;
};

}  // namespace clv::test
