// The ways a function event enters: each only arranges its arguments and hands them over.
#include "common/no_throw.h"
#include "numora/host/utilities.h"
#include "numora/numora.h"

using numora::detail::NoThrow;

// This form has no data or extra text; both travel as null, not as empty texts.
void Numora::SendFunctionStatistic(const char* eventId, const char* eventCode,
                                   WideString deviceId) {
  NoThrow("Numora::SendFunctionStatistic", [&] {
    SendStatisticFuncEvent(eventId, nullptr, eventCode, nullptr, std::move(deviceId));
  });
}

void Numora::NumoraFunc(StatisticFuncID funcId, const char* eventCode, WideString deviceId) {
  NoThrow("Numora::NumoraFunc", [&] {
    // The number becomes decimal text, 1203 giving "1203". The named string keeps that text alive
    // until the worker has copied it.
    const std::string eventId = CStrOperation::Int2string(funcId);
    SendStatisticFuncEvent(eventId.c_str(), nullptr, eventCode, nullptr, std::move(deviceId));
  });
}

void Numora::NumoraFunc(StatisticFuncID funcId, const char* eventCode, const char* extra,
                        WideString deviceId) {
  NoThrow("Numora::NumoraFunc", [&] {
    const std::string eventId = CStrOperation::Int2string(funcId);
    SendStatisticFuncEvent(eventId.c_str(), nullptr, eventCode, extra, std::move(deviceId));
  });
}

// Only the data is set: the event ID and code stay null, and the empty device ID selects the
// current phone.
void Numora::SendEvent(const char* data) {
  NoThrow("Numora::SendEvent",
          [&] { SendStatisticFuncEvent(nullptr, data, nullptr, nullptr, WideString()); });
}

bool Numora::Handle(const StateLogInMsg* message) {
  NoThrow("Numora::Handle(StateLogInMsg)", [&] {
    const std::string state = BaseOperation::Format("%i", message->state);
    // This leaves only the lambda; Handle still returns true.
    if (_hStatistic.load() == 0) return;
    // State 1 with firstText "account.login" gives event ID "1" and code "account.login";
    // secondText travels as the extra text.
    SendStatisticFuncEvent(state.c_str(), nullptr, message->firstText.c_str(),
                           message->secondText.c_str(), WideString());
  });
  return true;
}
