// Host messages dispatch themselves: the hub offers a message each attached handler and the
// message's own type test decides whether, and how, that handler is called.
#pragma once

#include <cstdint>
#include <string>

#include "numora/host/handler.h"
#include "numora/host/message_center.h"
#include "numora/host/wide_text.h"
#include "numora/host/win32_api.h"

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual bool DispatchHandle(IHandler* handler) const = 0;
  // Hands a heap copy to the window as an IMessage* in lParam; the window's receiver owns it
  // and destroys it through the virtual destructor.
  virtual void PostTo(HWND window) const = 0;
  virtual bool DispatchGetData(IHandler* provider) = 0;
  virtual void DispatchBegin(IHandler* handler) const = 0;
  virtual void DispatchEnd(IHandler* handler) const = 0;
  virtual WideString ToString() const {
    return WIDE_TEXT("Please override ToString() to record message data");
  }

  bool _bFlag = false;

 protected:
  IMessage() = default;
  IMessage(const IMessage&) = default;
  IMessage& operator=(const IMessage&) = default;
};

template <class T>
class BaseMessage;

// A data provider for queries of type T: it answers by writing into the message it is given.
// Like a handler it is attached to the hub for as long as it lives.
template <class T>
class BaseGetData : public IHandler {
 public:
  BaseGetData() { Singleton::GetMessageCenter()->Attach(this); }
  BaseGetData(const BaseGetData&) = delete;
  BaseGetData& operator=(const BaseGetData&) = delete;
  ~BaseGetData() override { Singleton::GetMessageCenter()->Detach(this); }

  const char* GetType() const override { return typeid(T).name(); }
  // Reads the query's members and writes the answer into `message`.
  virtual bool ProvideData(T* message) = 0;
};

template <class T>
class BaseMessage : public IMessage {
 public:
  // The heap copies made for asynchronous handlers and windows belong to their receivers.
  bool DispatchHandle(IHandler* handler) const override {
    auto* typed = PartOf<BaseHandler<T>>(handler);
    if (typed == nullptr) return false;
    Singleton::GetMessageCenter()->RecordHandle(handler, this);
    const T* handed = handler->IsAsync() ? Clone() : Self();
    return typed->Handle(handed);
  }

  void PostTo(HWND window) const override {
    IMessage* copy = Clone();
    if (!PostMessageW(window, kHostMessageWindowMessage, 0, reinterpret_cast<LPARAM>(copy))) {
      delete copy;  // never reached a receiver
    }
  }

  bool DispatchGetData(IHandler* provider) override {
    auto* typed = PartOf<BaseGetData<T>>(provider);
    if (typed == nullptr) return false;
    Singleton::GetMessageCenter()->RecordHandle(provider, this);
    return typed->ProvideData(static_cast<T*>(this));
  }

  void DispatchBegin(IHandler* handler) const override {
    if (auto* typed = PartOf<BaseHandler<T>>(handler)) typed->Begin(Self());
  }

  void DispatchEnd(IHandler* handler) const override {
    if (auto* typed = PartOf<BaseHandler<T>>(handler)) typed->End(Self());
  }

  virtual bool Send() const { return Singleton::GetMessageCenter()->Send(this); }
  virtual void PostToMain() const { PostTo(Singleton::_hWnd); }

  virtual void SendTo(HWND window) const {
    IMessage* copy = Clone();
    if (!IsWindow(window)) {
      delete copy;  // never reached a receiver
      return;
    }
    SendMessageW(window, kHostMessageWindowMessage, 0, reinterpret_cast<LPARAM>(copy));
  }

  virtual void SendToMain() const { SendTo(Singleton::_hWnd); }
  virtual bool GetData() { return Singleton::GetMessageCenter()->GetData(this); }

  // The header's own fields; the module neither sets nor reads them.
  std::int32_t _nHeader0 = 0;
  std::int32_t _nHeader1 = 0;
  std::int32_t _nHeader2 = 0;
  WideString _strHeader;

 protected:
  BaseMessage() = default;
  BaseMessage(const BaseMessage&) = default;
  BaseMessage& operator=(const BaseMessage&) = default;

 private:
  // The offered handler if it is itself a Part (or derives from it). An object with several
  // handler bases is attached once per base; each base must take only its own message type,
  // so a cross-cast to a sibling base does not count.
  template <class Part>
  static Part* PartOf(IHandler* handler) {
    auto* part = dynamic_cast<Part*>(handler);
    return part != nullptr && static_cast<IHandler*>(part) == handler ? part : nullptr;
  }

  const T* Self() const { return static_cast<const T*>(this); }
  T* Clone() const { return new T(*Self()); }
};
