// Evaluated (Runtime.evaluate) in the main world of the frame that asked for a permission:
// lets the page's request go on to the browser once the host has set the browser's answer,
// through the function main_world/permissions.js defines. Built by
// host::permissionReplyExpression.
//
// Placeholders:
//   __FUNCTION__  the name of that function (PageBindingNames::permissionReply): a string
//                 literal
//   __ID__        the request's id: an integer
//   __GRANTED__   true or false

globalThis[__FUNCTION__](__ID__, __GRANTED__)
