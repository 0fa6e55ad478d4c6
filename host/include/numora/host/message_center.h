// The host framework's process-wide services as the module reaches them: the message hub,
// the thread manager and the main window.
#pragma once

#include "numora/host/api_export.h"
#include "numora/host/win32_api.h"

class IHandler;
class IMessage;

// The hub. Handlers and data providers attach through their IHandler part.
class MessageCenter {
 public:
  // Records the handler; never dispatches to it from inside the call.
  virtual bool Attach(IHandler* handler) = 0;
  // Harmless for a handler that was never attached.
  virtual bool Detach(IHandler* handler) = 0;
  // Offers the message to every attached handler, in attach order, on the caller's thread.
  // True when at least one handler took it.
  virtual bool Send(const IMessage* message) = 0;
  // Offers the message to the attached providers, in attach order, until one takes it;
  // the provider writes its answer into the message itself.
  virtual bool GetData(IMessage* message) = 0;
  // Called by a message when a handler takes it.
  virtual void RecordHandle(IHandler* handler, const IMessage* message) = 0;

 protected:
  ~MessageCenter() = default;
};

class ThreadManager {
 public:
  // A number not handed out before, from any thread.
  virtual int GetGUID() = 0;

 protected:
  ~ThreadManager() = default;
};

class HOST_FRAMEWORK_API Singleton {
 public:
  static MessageCenter* GetMessageCenter();
  static ThreadManager* GetThreadManager();

  // The host's main window; receives the window messages that carry host messages.
  static HWND _hWnd;
};
