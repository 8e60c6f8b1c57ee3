#ifndef MORV_OWNED_H
#define MORV_OWNED_H

// Owns one handle of type T (a pointer or a pointer-like platform handle)
// and releases it with `Close` when destroyed or reset. One instance per kind
// of handle: the platform layers name them (OwnedHandle, OwnedModule, ...).
// A value-initialised T (null) is "nothing held" and is never closed.
// Movable, never copyable: every handle has exactly one owner, and the raw
// value appears only at the call that uses it (get) or fills it (put).
template <class T, auto Close> class Owned {
public:
  Owned() noexcept : handle() {}
  explicit Owned(T h) noexcept : handle(h) {}
  Owned(Owned &&other) noexcept : handle(other.release()) {}
  Owned &operator=(Owned &&other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { reset(); }

  T get() const noexcept { return handle; }
  explicit operator bool() const noexcept { return handle != T(); }

  // Gives up ownership without closing.
  T release() noexcept {
    const T h = handle;
    handle = T();
    return h;
  }

  // Closes the handle held (if any) and takes `h`. Taking the handle already
  // held keeps it open.
  void reset(T h = T()) noexcept {
    if (handle != T() && handle != h) {
      Close(handle);
    }
    handle = h;
  }

  // For a call that returns its handle through an out-parameter: closes
  // what is held and gives the address to write the new handle to.
  T *put() noexcept {
    reset();
    return &handle;
  }

private:
  T handle;
};

#endif
