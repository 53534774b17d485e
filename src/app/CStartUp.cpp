#include "app/CStartUp.h"

#include "kernel/CGlobal.h"

CStartUp::CStartUp(QObject* parent) : QObject(parent) {}

CStartUp::~CStartUp() = default;

void CStartUp::showStartupMessage(QString text) { KL_LOG << text; }
