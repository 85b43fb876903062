// The object behind a host tag in host mode 0: an IUnknown-style interface (QueryInterface,
// AddRef, Release) and the interface id of IDispatch. On Windows the vtable layout and calling
// convention are those of COM, so a real COM object can stand behind the tag; elsewhere this is
// our own minimal equivalent.
#pragma once

#include <cstdint>

#include "platform/expected.h"

#ifdef _WIN32
#define LATTIX_COM_CALL __stdcall
#else
#define LATTIX_COM_CALL
#endif

namespace lattix::platform {

// Same layout as a Windows GUID.
struct InterfaceId {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];

  friend bool operator==(const InterfaceId &, const InterfaceId &) = default;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr InterfaceId kIidUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr InterfaceId kIidDispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr std::int32_t kResultOk = 0;  // S_OK
inline constexpr std::int32_t kResultNoInterface =
    static_cast<std::int32_t>(0x80004002);  // E_NOINTERFACE

// The three methods every such object has, in COM's vtable order. An object's lifetime is governed
// by its reference count alone, so there is no virtual destructor (it would change the layout).
class UnknownObject {
 public:
  // On success stores an AddRef'd pointer to the requested interface in *object.
  virtual std::int32_t LATTIX_COM_CALL QueryInterface(const InterfaceId &iid, void **object) = 0;
  virtual std::uint32_t LATTIX_COM_CALL AddRef() = 0;
  virtual std::uint32_t LATTIX_COM_CALL Release() = 0;

 protected:
  ~UnknownObject() = default;
};

// One counted reference to a dispatch interface; released when the owner goes. One default-made
// or moved from is empty.
class DispatchRef {
 public:
  DispatchRef() = default;
  ~DispatchRef();
  DispatchRef(DispatchRef &&other) noexcept;
  DispatchRef &operator=(DispatchRef &&other) noexcept;
  DispatchRef(const DispatchRef &) = delete;
  DispatchRef &operator=(const DispatchRef &) = delete;

  // Asks the object a host tag points at for its dispatch interface. Fails with kNotFound when
  // the tag is null or the object has no such interface.
  static Expected<DispatchRef> FromHostTag(std::uintptr_t host_tag);

  // A second reference to the same interface (AddRef); empty stays empty.
  DispatchRef Share() const;

  explicit operator bool() const { return object_ != nullptr; }
  // The interface pointer as a host tag value, for handing to the host; 0 when empty.
  std::uintptr_t Tag() const { return reinterpret_cast<std::uintptr_t>(object_); }

 private:
  explicit DispatchRef(UnknownObject *object) : object_(object) {}
  UnknownObject *object_ = nullptr;
};

}  // namespace lattix::platform
