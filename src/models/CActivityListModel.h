// The roles of the activity list, also the keys of the activity rows the
// feed hands to the e-mail notifications and the local API. The list model
// itself belongs to the activity views; the roles are declared here so that
// the feed, which builds the rows, can name them.
#pragma once


class CActivityListModel
{
public:
    enum Role {
        ActivityID = 5,
        Type = 6,
        IconUrl = 7,
        Timestamp = 8,
        GroupTimestamp = 9,
        DateSectionString = 10,
        TimeString = 11,
        DateTimeString = 12,
        SpaceName = 13,
        Message = 14,
        MessageElideMode = 15,
        GroupMessage = 16,
        DetailCount = 17,
        IsOpen = 18,
        IsOpenRequested = 19,
        IsDetail = 20,
        SubMessage = 21,
        SubMessageElideMode = 22,
        HasSubDetail = 23,
    };
};
