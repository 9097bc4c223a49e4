#pragma once
// A non-owning reference to a callable, so that loops and readers can live in
// compiled code while the caller passes a lambda. The referenced callable
// must outlive the call it is passed to.
#include <memory>
#include <type_traits>
#include <utility>

namespace brenvald {

template <class F>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef>) FnRef(F&& f)
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }
    // The same for every callable of one type, so for every reference made
    // at one place in the code: what the pool learns its loops by.
    const void* site() const { return reinterpret_cast<const void*>(call_); }

  private:
    void* obj_;
    R (*call_)(void*, A...);
};

}  // namespace brenvald
