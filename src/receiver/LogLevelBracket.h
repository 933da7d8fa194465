// Board programming writes every register access to the log: the mask is
// raised to all levels for the scope and set back to the configured level.
#pragma once

#include <cstdint>

#include "log/CommonLog.h"

class CLogLevelBracket {
  public:
    CLogLevelBracket(Rook_U50::CCommonLog& logger, int32_t configuredLevel)
        : m_logger(logger), m_configuredLevel(configuredLevel) {
        m_logger.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kAllLogLevels));
    }
    ~CLogLevelBracket() {
        m_logger.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(m_configuredLevel));
    }
    CLogLevelBracket(const CLogLevelBracket&) = delete;
    CLogLevelBracket& operator=(const CLogLevelBracket&) = delete;

  private:
    Rook_U50::CCommonLog& m_logger;
    int32_t m_configuredLevel;
};
