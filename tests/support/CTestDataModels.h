// The start the list models' fetchers wait for: a start-up object whose
// data models are initialised, made for the scope of a test (the running
// program's one is used when it exists).
//
//   CTestDataModels started;   // fetchers now serve requests
#pragma once

#include "app/CStartUp.h"

#include <memory>

class CTestDataModels
{
public:
    CTestDataModels()
    {
        if (!CStartUp::s_Self) {
            m_StartUp.reset(new CStartUp());
            m_StartUp->initDataModels();
        }
    }
    CTestDataModels(const CTestDataModels&) = delete;
    CTestDataModels& operator=(const CTestDataModels&) = delete;

private:
    std::unique_ptr<CStartUp> m_StartUp;
};
