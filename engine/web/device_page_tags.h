// The request tags of the pages that show one device, a monitored server or a
// network-storage enclosure: each finds the device named by its parameters, locks it, reads
// what it needs and answers with lines of script (assignments and constructor calls) for the
// page. Every text that an answer puts between quotes goes through JsEscape. Called on the
// web library's request threads, several at a time; they keep nothing between requests.
#pragma once

#include "platform/web/kluv.h"

// Writes nothing.
int AdminConnect(WebRequest* request, PageWriter write);
// The device's configuration tree as "Tree[n] = new TreeDetails(...)" lines, and cfg_time.
int TreeInput(WebRequest* request, PageWriter write);
// Whether the page must reload its tree, the timer, and every node's status.
int TreeUpdate(WebRequest* request, PageWriter write);
// Status page of one node: metric lines, sample time, names, status and action texts.
int GetStatusDetails(WebRequest* request, PageWriter write);
// The configuration-issue texts of one node.
int GetCfgIssues(WebRequest* request, PageWriter write);
// The device heading.
int MenuDetails(WebRequest* request, PageWriter write);
// Configuration text and issues of one node.
int InventoryDetails(WebRequest* request, PageWriter write);
// The static analysis of a monitored server.
int StaticAnalysis(WebRequest* request, PageWriter write);
// Whether a device, as the management server names it, is monitored.
int DeviceMonitored(WebRequest* request, PageWriter write);
// Whether the device has been analysed since its configuration was loaded.
int IsDeviceActive(WebRequest* request, PageWriter write);
// The graphs of one node; a posted request chooses them with its "graph" mask.
int GetGraphDetails(WebRequest* request, PageWriter write);
