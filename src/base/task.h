#pragma once
// A coroutine that starts when it is awaited and resumes its awaiter when it
// ends, by symmetric transfer: a chain of nested awaits neither grows the
// stack nor returns to its resumer between links. The outermost one is started
// by whoever holds it (Start); when a coroutine down the chain suspends on
// something else, Start or the resume that woke it returns, and the holder
// sees it is not Done yet. Its value, or what it threw, is taken by Result.
// Destroying a Task destroys its coroutine and, with its frame, the Task it
// was awaiting: a chain left suspended is freed whole.
//
// GCC 12 miscompiles a co_await inside an if's condition (the coroutine does
// not run at all): await into a named local, then test that.

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace ormisto {

template <typename T = void>
class Task;

namespace task_detail {

// Hands control to the awaiter, or back to the resumer of the outermost task.
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> ended) noexcept {
        const std::coroutine_handle<> awaiter = ended.promise().awaiter;
        return awaiter ? awaiter : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> awaiter;
    std::exception_ptr error;

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
    void RethrowError() const {
        if (error) std::rethrow_exception(error);
    }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    void return_value(T result) { value.emplace(std::move(result)); }
    T Take() {
        RethrowError();
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void Take() const { RethrowError(); }
};

}  // namespace task_detail

template <typename T>
class [[nodiscard]] Task {
  public:
    using promise_type = task_detail::Promise<T>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Destroy(); }

    // Awaited by another coroutine: runs this one, which resumes the awaiter
    // when it ends; the await gives its value or rethrows what it threw.
    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> task;
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
                task.promise().awaiter = awaiter;
                return task;
            }
            T await_resume() { return task.promise().Take(); }
        };
        return Awaiter{handle_};
    }

    // The outermost task: runs it until it ends or something down its chain
    // suspends.
    void Start() { handle_.resume(); }
    bool Done() const { return handle_.done(); }
    // Once Done: the value, or what the coroutine threw.
    T Result() { return handle_.promise().Take(); }

  private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    void Destroy() noexcept {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace task_detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace task_detail

}  // namespace ormisto
