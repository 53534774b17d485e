#include "models/CErrorList.h"

KL_DEFINE_SINGLETON(CErrorList, klErrorList)

CErrorInfo CErrorList::current() const
{
    if (m_Index < 0 || m_Index >= m_Errors.size())
        return CErrorInfo();
    return m_Errors.at(m_Index);
}

void CErrorList::showError(const QString& icon, const QString& error, int code, const QString& info)
{
    setError(CErrorInfo(icon, error, code, info));
}

void CErrorList::next()
{
    if (m_Index >= m_Errors.size() - 1)
        return;
    ++m_Index;
    emit errorChanged();
}

void CErrorList::prev()
{
    if (m_Index <= 0)
        return;
    --m_Index;
    emit errorChanged();
}

void CErrorList::setError(const CErrorInfo& info)
{
    m_Errors = QList<CErrorInfo>{info};
    m_Index = 0;
    emit errorChanged();
}

void CErrorList::setErrors(const QList<CErrorInfo>& errors)
{
    if (&errors != &m_Errors)
        m_Errors = errors;
    m_Index = 0;
    emit errorChanged();
}
