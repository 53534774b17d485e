// A message to other users sent through the registration server (a row of
// tbl_regservermessage). Declared here with what the database statements
// need of it: the type, which they store as its number.
#pragma once

class CRegServerMessage
{
public:
    enum MessageType : int {};

    // Messages are queued and dropped through pointers to this class.
    virtual ~CRegServerMessage() = default;
};
