#pragma once
// The owner's answer for one fixed tick and the non-owning hook that gives it.

#include <cstdint>
#include <memory>
#include <type_traits>

namespace drav_runtime {

// What one fixed tick runs: Hold parks the ships and nothing else; Motion flies them without the
// strategic rules; Full runs everything.
enum class RuntimeTickGate : std::uint8_t { Hold = 0, Motion = 1, Full = 2 };

// Borrows a callable of the owner for the length of one update (a temporary passed to the update
// lives that long) and calls it once per tick; copying or calling it allocates nothing.
class RuntimeTickHook {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RuntimeTickHook> &&
             std::is_invocable_r_v<RuntimeTickGate, std::remove_reference_t<F>&>)
        RuntimeTickHook(F&& callable)
    noexcept  // NOLINT(google-explicit-constructor)
        : context_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* context) -> RuntimeTickGate {
              return (*static_cast<std::remove_reference_t<F>*>(context))();
          }) {}

    RuntimeTickGate operator()() const { return call_(context_); }

  private:
    void* context_;
    RuntimeTickGate (*call_)(void*);
};

}  // namespace drav_runtime
