// Handler side of the host's message hub: the availability base, the handler interface and
// the notification-handler template that attaches itself to the hub while it lives.
#pragma once

#include <typeinfo>

#include "numora/host/api_export.h"
#include "numora/host/message_center.h"

class IAvailable {
 public:
  virtual bool Available() { return _bAvailable; }

 protected:
  IAvailable() = default;
  IAvailable(const IAvailable&) = default;
  IAvailable& operator=(const IAvailable&) = default;
  ~IAvailable() = default;

  bool _bAvailable = false;
};

class IHandler : public virtual IAvailable {
 public:
  // Raw run-time type name of the message type the handler takes.
  virtual const char* GetType() const = 0;
  // The host's answer; handlers of this hub are called on the sender's thread.
  virtual bool IsAsync() const { return false; }
  virtual ~IHandler() = default;

 protected:
  IHandler() = default;
  IHandler(const IHandler&) = default;
  IHandler& operator=(const IHandler&) = default;
};

template <class T>
class BaseMessage;

// A notification handler for messages of type T. Construction attaches it to the hub,
// destruction detaches it; a copy is not attached.
template <class T>
class BaseHandler : public IHandler {
 public:
  BaseHandler() { Singleton::GetMessageCenter()->Attach(this); }
  BaseHandler(const BaseHandler& other) : IAvailable(other), IHandler(other) {}
  BaseHandler& operator=(const BaseHandler& other) {
    _bAvailable = other._bAvailable;
    return *this;
  }
  ~BaseHandler() override { Singleton::GetMessageCenter()->Detach(this); }

  const char* GetType() const override { return typeid(T).name(); }

 protected:
  // Declared before Begin and End so that the slot order is Handle, Begin, End.
  virtual bool Handle(const T* message) = 0;

 public:
  virtual void Begin(const T*) {}
  virtual void End(const T*) {}

 private:
  friend class BaseMessage<T>;
};
