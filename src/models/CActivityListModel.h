// The roles of the activity list, also the keys of the activity rows the
// feed hands to the e-mail notifications. Only the roles those readers use
// are declared here; the list model itself belongs to the activity views.
#pragma once


class CActivityListModel
{
public:
    enum Role {
        Timestamp = 8,
        DateSectionString = 10,
        TimeString = 11,
        SpaceName = 13,
        Message = 14,
        IsDetail = 20,
        SubMessage = 21,
        HasSubDetail = 23,
    };
};
