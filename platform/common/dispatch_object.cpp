#include "platform/dispatch_object.h"

// UnknownObject has the vtable layout and calling convention of IUnknown on every system, so a
// COM object the host hands us is called through it directly; no COM library call is needed for
// AddRef and Release.

#include <utility>

namespace lattix::platform {

DispatchRef::~DispatchRef() {
  if (object_ != nullptr) object_->Release();
}

DispatchRef::DispatchRef(DispatchRef &&other) noexcept
    : object_(std::exchange(other.object_, nullptr)) {}

DispatchRef &DispatchRef::operator=(DispatchRef &&other) noexcept {
  if (this != &other) {
    if (object_ != nullptr) object_->Release();
    object_ = std::exchange(other.object_, nullptr);
  }
  return *this;
}

Expected<DispatchRef> DispatchRef::FromHostTag(std::uintptr_t host_tag) {
  auto *object = reinterpret_cast<UnknownObject *>(host_tag);
  if (object == nullptr) return Error{0, "no object behind a null host tag", ErrorKind::kNotFound};
  void *found = nullptr;
  const std::int32_t result = object->QueryInterface(kIidDispatch, &found);
  if (result != kResultOk || found == nullptr) {
    return Error{result, "the host's object has no dispatch interface", ErrorKind::kNotFound};
  }
  return DispatchRef(static_cast<UnknownObject *>(found));
}

DispatchRef DispatchRef::Share() const {
  if (object_ == nullptr) return {};
  object_->AddRef();
  return DispatchRef(object_);
}

}  // namespace lattix::platform
