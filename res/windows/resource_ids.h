// Numbers of the resources of tellwick.exe. The control numbers are those of the dialog's
// table in src/dialog/dialog_template.h; the read-back test compares the two.
#pragma once

#define IDD_TELLWICK_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_STATIC_GROUP (-1)

#define IDC_OPEN 1003
#define IDC_PORT_COMBO 1010
#define IDC_STOP 1014
#define IDC_CLOSE 1015
#define IDC_VERSION 1016
#define IDC_VERSION_FIELD 1017
#define IDC_OPEN_FILE 1018
#define IDC_IMAGE_PATH_FIELD 1019
#define IDC_START 1020
#define IDC_PROGRESS 1021
#define IDC_PERCENT_LABEL 1024
#define IDC_TARGET_COMBO 1026
#define IDC_CALIBRATION_FIELD 1035
#define IDC_CARIBRATE 1036
#define IDC_TEMPERATURE_FIELD 1037
#define IDC_GET 1038
